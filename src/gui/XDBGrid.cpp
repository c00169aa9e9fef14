#include "gui/XDBGrid.h"

#include "gui/Guard.h"
#include "platform/UserInteraction.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>

namespace {
constexpr int IndicatorWidth = 12; // the record-pointer column at the left
}

XDBGrid::XDBGrid(Table& table, QWidget* parent)
    : QAbstractScrollArea(parent), table_(table), columns_(&table) {
    table_.addObserver(this);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    verticalScrollBar()->setSingleStep(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rows_ = table_.active() ? table_.recordCount() : 0;
}

XDBGrid::~XDBGrid() {
    table_.removeObserver(this);
}

void XDBGrid::addColumn(const QString& fieldName, const QString& title, int width) {
    columns_.addColumn({fieldName, title, width, true});
    updateScrollBars();
    viewport()->update();
}

int XDBGrid::rowHeight() const {
    return fontMetrics().height() + 6;
}

int XDBGrid::visibleRows() const {
    return std::max(1, (viewport()->height() - headerHeight()) / rowHeight());
}

int XDBGrid::rowAt(int y) const {
    if (y < headerHeight())
        return -1;
    const int row = topRow() + (y - headerHeight()) / rowHeight();
    return row < rows_ ? row : -1;
}

int XDBGrid::columnLeft(int column) const {
    int x = IndicatorWidth - horizontalScrollBar()->value();
    for (int c = 0; c < column; ++c)
        if (columns_.columnVisible(c))
            x += columns_.column(c).width;
    return x;
}

int XDBGrid::columnAt(int x) const {
    for (int c = 0; c < columns_.columnCount(); ++c) {
        if (!columns_.columnVisible(c))
            continue;
        const int left = columnLeft(c);
        if (x >= left && x < left + columns_.column(c).width)
            return c;
    }
    return -1;
}

int XDBGrid::contentWidth() const {
    int w = IndicatorWidth;
    for (int c = 0; c < columns_.columnCount(); ++c)
        if (columns_.columnVisible(c))
            w += columns_.column(c).width;
    return w;
}

QString XDBGrid::cellText(int row, int column) const {
    if (!table_.active() || row < 0 || row >= rows_ || column < 0 ||
        column >= columns_.columnCount())
        return QString();
    const Field* f = table_.findField(columns_.column(column).fieldName);
    return f ? f->textOf(table_.valueAt(row, f->index())) : QString();
}

void XDBGrid::updateScrollBars() {
    const int page = visibleRows();
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setRange(0, std::max(0, rows_ - page));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth() - viewport()->width()));
}

void XDBGrid::ensureVisible(int row) {
    if (row < 0)
        return;
    const int top = topRow();
    if (row < top)
        verticalScrollBar()->setValue(row);
    else if (row >= top + visibleRows())
        verticalScrollBar()->setValue(row - visibleRows() + 1);
}

void XDBGrid::paintHeader(QPainter& p) {
    // The style restores the clip it found after drawing a section; with none set that is an
    // empty clip, which would hide every row drawn after it. So the header gets its own state.
    p.save();
    QStyleOptionHeader header;
    header.initFrom(this);
    header.rect = QRect(0, 0, IndicatorWidth, headerHeight());
    style()->drawControl(QStyle::CE_Header, &header, &p, this);
    for (int c = 0; c < columns_.columnCount(); ++c) {
        if (!columns_.columnVisible(c))
            continue;
        header.rect = QRect(columnLeft(c), 0, columns_.column(c).width, headerHeight());
        header.text = columns_.columnTitle(c);
        header.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        style()->drawControl(QStyle::CE_Header, &header, &p, this);
    }
    p.restore();
}

void XDBGrid::paintRow(QPainter& p, int row, bool isCurrent) {
    const int rh = rowHeight();
    const int y = headerHeight() + (row - topRow()) * rh;
    const QPalette& pal = palette();
    const int width = viewport()->width();
    const QColor mark = rowColor ? rowColor(row) : QColor();
    if (mark.isValid()) // the current row shows its mark under the record pointer
        p.fillRect(isCurrent ? QRect(0, y, IndicatorWidth, rh) : QRect(0, y, width, rh), mark);
    if (isCurrent) {
        p.fillRect(QRect(IndicatorWidth, y, width, rh), pal.highlight());
        p.setPen(pal.text().color());
        p.drawText(QRect(0, y, IndicatorWidth, rh), Qt::AlignCenter, QStringLiteral("▶"));
    }
    for (int c = 0; c < columns_.columnCount(); ++c) {
        if (!columns_.columnVisible(c))
            continue;
        const QRect cell(columnLeft(c), y, columns_.column(c).width, rh);
        p.setPen(isCurrent ? pal.highlightedText().color() : pal.text().color());
        const Field* f = table_.findField(columns_.column(c).fieldName);
        const Qt::Alignment align =
            (f && f->isNumeric() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        p.drawText(cell.adjusted(3, 0, -3, 0), align, cellText(row, c));
        p.setPen(pal.mid().color());
        p.drawLine(cell.topRight(), cell.bottomRight());
        p.drawLine(cell.bottomLeft(), cell.bottomRight());
    }
}

void XDBGrid::paintEvent(QPaintEvent* e) {
    QPainter p(viewport());
    const QRect dirty = e->rect();
    if (dirty.top() < headerHeight())
        paintHeader(p);
    // Only the rows the update touches: after a scan that is the old and the new current row.
    const int current = table_.active() ? table_.recNo() : -1;
    painted_ = current;
    const int first = topRow() + std::max(0, dirty.top() - headerHeight()) / rowHeight();
    const int last =
        std::min(rows_, topRow() + (dirty.bottom() - headerHeight()) / rowHeight() + 1);
    for (int row = first; row < last; ++row)
        paintRow(p, row, row == current);
}

void XDBGrid::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
}

void XDBGrid::scrollContentsBy(int dx, int dy) {
    if (editor_)
        cancelEdit();
    if (dx == 0 && std::abs(dy) < visibleRows()) {
        // Move the rows already drawn and draw only the strip that comes into sight.
        const QRect rowsArea(0, headerHeight(), viewport()->width(),
                             viewport()->height() - headerHeight());
        viewport()->scroll(0, dy * rowHeight(), rowsArea);
    } else {
        viewport()->update();
    }
}

void XDBGrid::updateRow(int row) {
    if (row < topRow() || row > topRow() + visibleRows())
        return;
    viewport()->update(QRect(0, headerHeight() + (row - topRow()) * rowHeight(),
                             viewport()->width(), rowHeight()));
}

void XDBGrid::moveCurrent(int row) {
    if (!table_.active() || row < 0 || row >= rows_)
        return;
    guarded([&] { table_.moveTo(row); });
    ensureVisible(table_.recNo());
    viewport()->update();
}

void XDBGrid::mousePressEvent(QMouseEvent* e) {
    setFocus();
    const int row = rowAt(int(e->position().y()));
    const int column = columnAt(int(e->position().x()));
    if (column >= 0)
        currentColumn_ = column;
    if (row >= 0)
        moveCurrent(row);
}

void XDBGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    const int row = rowAt(int(e->position().y()));
    const int column = columnAt(int(e->position().x()));
    if (row >= 0 && column >= 0) {
        moveCurrent(row);
        editCell(column);
    }
}

void XDBGrid::keyPressEvent(QKeyEvent* e) {
    const int current = table_.active() ? table_.recNo() : -1;
    switch (e->key()) {
    case Qt::Key_Up:
        moveCurrent(current - 1);
        break;
    case Qt::Key_Down:
        moveCurrent(current + 1);
        break;
    case Qt::Key_PageUp:
        moveCurrent(std::max(0, current - visibleRows()));
        break;
    case Qt::Key_PageDown:
        moveCurrent(std::min(rows_ - 1, current + visibleRows()));
        break;
    case Qt::Key_Home:
        moveCurrent(0);
        break;
    case Qt::Key_End:
        moveCurrent(rows_ - 1);
        break;
    case Qt::Key_F2:
        editCell(currentColumn_);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(e);
    }
}

void XDBGrid::editCell(int column) {
    if (!table_.active() || table_.recNo() < 0 || column < 0 || column >= columns_.columnCount())
        return;
    const Field* f = table_.findField(columns_.column(column).fieldName);
    if (!f || f->readOnly() || f->isCalculated())
        return;
    cancelEdit();
    ensureVisible(table_.recNo());
    editColumn_ = column;
    editor_ = new QLineEdit(viewport());
    editor_->setObjectName(QStringLiteral("gridEditor"));
    const int y = headerHeight() + (table_.recNo() - topRow()) * rowHeight();
    editor_->setGeometry(columnLeft(column), y, columns_.column(column).width, rowHeight());
    editor_->setText(cellText(table_.recNo(), column));
    editor_->selectAll();
    editor_->show();
    editor_->setFocus();
    connect(editor_, &QLineEdit::returnPressed, this, [this] { commitEdit(); });
    connect(editor_, &QLineEdit::editingFinished, this, [this] {
        if (editor_ && !editor_->hasFocus())
            commitEdit();
    });
}

void XDBGrid::commitEdit() {
    if (!editor_)
        return;
    const QString text = editor_->text();
    const QString fieldName = columns_.column(editColumn_).fieldName;
    cancelEdit();
    guarded([&] {
        table_.edit();
        try {
            table_.fieldByName(fieldName).setAsString(text);
            table_.post();
        } catch (...) {
            table_.cancel();
            throw;
        }
    });
    setFocus();
}

void XDBGrid::cancelEdit() {
    if (!editor_)
        return;
    QLineEdit* editor = editor_;
    editor_ = nullptr;
    editColumn_ = -1;
    editor->hide();
    editor->deleteLater();
}

void XDBGrid::tableReset(Table&) {
    cancelEdit();
    rows_ = table_.active() ? table_.recordCount() : 0;
    updateScrollBars();
    if (table_.active())
        ensureVisible(table_.recNo());
    viewport()->update();
}

void XDBGrid::rowInserted(Table&, int row) {
    ++rows_;
    updateScrollBars();
    if (row == rows_ - 1) {
        // A new last row (every scan): the old current row loses its mark, the new one is drawn.
        // Both are marked after the scroll, at the places where they are then.
        ensureVisible(table_.recNo());
        updateRow(painted_);
        updateRow(row);
    } else {
        ensureVisible(table_.recNo());
        viewport()->update();
    }
}

void XDBGrid::rowRemoved(Table&, int) {
    cancelEdit();
    --rows_;
    updateScrollBars();
    ensureVisible(table_.recNo());
    viewport()->update();
}

void XDBGrid::rowChanged(Table&, int) {
    viewport()->update();
}

void XDBGrid::currentChanged(Table&, int row) {
    ensureVisible(row);
    updateRow(painted_);
    updateRow(row);
}

DBNavigator::DBNavigator(Table& table, QWidget* parent) : QWidget(parent), table_(table) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QStyle::StandardPixmap icons[] = {
        QStyle::SP_MediaSkipBackward, QStyle::SP_MediaSeekBackward, QStyle::SP_MediaSeekForward,
        QStyle::SP_MediaSkipForward, QStyle::SP_DialogDiscardButton};
    const char* names[] = {"nbFirst", "nbPrior", "nbNext", "nbLast", "nbDelete"};
    const QString tips[] = {QStringLiteral("先頭"), QStringLiteral("前へ"), QStringLiteral("次へ"),
                            QStringLiteral("最後"), QStringLiteral("削除")};
    for (int i = 0; i < 5; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(names[i]));
        b->setIcon(style()->standardIcon(icons[i]));
        b->setToolTip(tips[i]);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, i] { guarded([&] { act(i); }); });
    }
}

void DBNavigator::act(int button) {
    if (!table_.active())
        return;
    switch (button) {
    case 0:
        table_.first();
        break;
    case 1:
        table_.prior();
        break;
    case 2:
        table_.next();
        break;
    case 3:
        table_.last();
        break;
    case 4:
        if (table_.isEmpty())
            return;
        if (ui().ask(QStringLiteral("レコードを削除しますか?"), UserInteraction::Icon::Question,
                     UserInteraction::Buttons::YesNo) != UserInteraction::Answer::Yes)
            return;
        table_.deleteRecord();
        break;
    }
    if (afterAction)
        afterAction();
}
