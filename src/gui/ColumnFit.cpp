#include "gui/ColumnFit.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTableView>
#include <QToolTip>
#include <algorithm>
#include <array>

namespace {

// Cells measured exactly per column: the widest by a count of their characters, full-width
// ones twice. Measuring every cell of a section of a whole library would cost far more.
constexpr size_t Measured = 8;

int estimate(const QString& text) {
    int w = 0;
    for (const QChar c : text)
        w += c.unicode() >= 0x1100 ? 2 : 1;
    return w;
}

} // namespace

ColumnFit::ColumnFit(QTableView* view, int titleColumn, int titleChars)
    : QObject(view->horizontalHeader()), view_(view), title_(titleColumn), titleChars_(titleChars) {
    // A child of the header, so that it goes with it: the model tells of its reset while the
    // view is taken down, when the header is gone.
    view_->setTextElideMode(Qt::ElideRight);
    view_->setWordWrap(false);
    view_->horizontalHeader()->setStretchLastSection(false);
    view_->viewport()->installEventFilter(this);
    if (QAbstractItemModel* m = view_->model())
        connect(m, &QAbstractItemModel::modelReset, this, &ColumnFit::fit);
    fit();
}

void ColumnFit::fit() {
    const QAbstractItemModel* m = view_->model();
    if (!m)
        return;
    const QFontMetrics metrics = view_->fontMetrics();
    // The margins a view keeps around a cell's text, and the grid line.
    const int margin =
        2 * (view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1) + 6;
    const int rows = m->rowCount();
    others_ = 0;
    for (int c = 0; c < m->columnCount(); ++c) {
        int width = view_->horizontalHeader()->sectionSizeHint(c);
        if (c == title_) {
            view_->setColumnWidth(c, std::max(width, titleChars_ * metrics.averageCharWidth()));
            continue;
        }
        std::array<std::pair<int, int>, Measured> widest{}; // (estimate, row)
        for (int r = 0; r < rows; ++r) {
            const int e = estimate(m->index(r, c).data().toString());
            if (e > widest.back().first) {
                widest.back() = {e, r};
                std::sort(widest.begin(), widest.end(), std::greater<>());
            }
        }
        for (const auto& [e, r] : widest)
            if (e > 0)
                width = std::max(
                    width, metrics.horizontalAdvance(m->index(r, c).data().toString()) + margin);
        view_->setColumnWidth(c, width);
        others_ += width;
    }
    placeTitle();
}

int ColumnFit::neededWidth() const {
    int w = others_ + 2 * view_->frameWidth() + view_->verticalHeader()->sizeHint().width() +
            view_->verticalScrollBar()->sizeHint().width() + 2;
    if (title_ >= 0)
        w += view_->columnWidth(title_);
    return view_->verticalHeader()->isVisible() ? w
                                                : w - view_->verticalHeader()->sizeHint().width();
}

void ColumnFit::placeTitle() {
    if (title_ < 0 || !view_->model() || title_ >= view_->model()->columnCount())
        return;
    const int least = std::max(view_->horizontalHeader()->sectionSizeHint(title_),
                               titleChars_ * view_->fontMetrics().averageCharWidth());
    view_->setColumnWidth(title_, std::max(least, view_->viewport()->width() - others_));
}

bool ColumnFit::eventFilter(QObject* watched, QEvent* e) {
    // A view being taken down is a plain widget by now, whose viewport still tells of events.
    if (!qobject_cast<QTableView*>(static_cast<QObject*>(view_)))
        return false;
    if (watched == view_->viewport()) {
        if (e->type() == QEvent::Resize) {
            placeTitle();
        } else if (e->type() == QEvent::ToolTip) {
            // A cut cell says its whole text.
            const auto* help = static_cast<QHelpEvent*>(e);
            const QModelIndex index = view_->indexAt(help->pos());
            const QString text = index.data().toString();
            if (index.isValid() && !index.data(Qt::ToolTipRole).isValid() &&
                view_->fontMetrics().horizontalAdvance(text) >
                    view_->columnWidth(index.column()) - 8) {
                QToolTip::showText(help->globalPos(), text, view_->viewport());
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, e);
}
