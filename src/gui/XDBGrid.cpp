/*
 * Draws a table model as a grid with one current row, and keeps that row and the scroll position
 * in step while the model changes. rows_ and current_ are the grid's own copies, brought up to
 * date in the handlers of the model's signals; painted_ is the current row at the last paint, and
 * pointerMoved() compares against it to redraw just the old and the new row. Editing puts a line
 * edit over one cell: commitEdit() writes its text to the model, cancelEdit() drops it.
 * DBNavigator moves the same row pointer with buttons and hands deletion to its owner.
 */
#include "gui/XDBGrid.h"

#include "gui/GridScrollBar.h"
#include "gui/Guard.h"
#include "gui/XDBGridAccessible.h"
#include "platform/UserInteraction.h"

#include <QAccessible>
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
} // namespace

XDBGrid::XDBGrid(QAbstractItemModel& model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    setVerticalScrollBar(new GridScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new GridScrollBar(Qt::Horizontal, this));
    verticalScrollBar()->setSingleStep(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rowHeight_ = fontMetrics().height() + 6;
    rows_ = model_.rowCount();
    // The pointer starts on the last row: 10 rows give 9, an empty model gives -1, which stands
    // for no current row.
    current_ = rows_ - 1;
    XDBGridAccessible::install();
    connect(&model_, &QAbstractItemModel::modelReset, this, &XDBGrid::modelReset);
    // A new layout is handled like a reset: the pointer keeps its row number and does not follow
    // the record that stood there.
    connect(&model_, &QAbstractItemModel::layoutChanged, this, &XDBGrid::modelReset);
    connect(&model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { modelRowsInserted(first, last); });
    connect(&model_, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { modelRowsRemoved(first, last); });
    connect(&model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                // The changed range is cut to the rows in sight. With row 40 on top and 20 whole
                // rows visible, a change of rows 0 to 999 runs from 40 to 60; row 60 is the one
                // that may show in part at the bottom.
                for (int row = std::max(from.row(), topRow());
                     row <= std::min(to.row(), topRow() + visibleRows()); ++row)
                    updateRow(row);
            });
}

XDBGrid::~XDBGrid() = default;

// A column's place in columns_ is also its column number in the model, so columns have to be added
// in the model's order.
void XDBGrid::addColumn(const QString& fieldName, const QString& title, int width) {
    columns_.addColumn({fieldName, title, width, true});
    updateScrollBars();
    viewport()->update();
}

void XDBGrid::changeEvent(QEvent* e) {
    if (e->type() == QEvent::FontChange) {
        rowHeight_ = fontMetrics().height() + 6;
        updateScrollBars();
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(e);
}

// Counts whole rows: a viewport of 210 pixels with a header of 20 and rows of 20 gives 190 / 20 =
// 9. The result is at least 1, so that paging still moves in a very low window.
int XDBGrid::visibleRows() const {
    return std::max(1, (viewport()->height() - headerHeight()) / rowHeight());
}

QRect XDBGrid::rowRect(int row) const {
    return QRect(0, headerHeight() + (row - topRow()) * rowHeight(), viewport()->width(),
                 rowHeight());
}

int XDBGrid::rowAt(int y) const {
    // Without this test a click in the header would pick the top row, because a small negative
    // difference divided by the row height rounds to 0.
    if (y < headerHeight())
        return -1;
    const int row = topRow() + (y - headerHeight()) / rowHeight();
    return row < rows_ ? row : -1;
}

// The left edge in viewport coordinates, negative for a column scrolled out to the left. With
// widths 50, 80 (hidden) and 60, column 2 starts at 12 + 50 = 62, or at 32 when scrolled by 30
// pixels.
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
        // The right edge is excluded, so the pixel where two columns meet belongs to the right
        // one.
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
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_.columnCount())
        return QString();
    return model_.data(model_.index(row, column)).toString();
}

QColor XDBGrid::rowColor(int row) const {
    if (row < 0 || row >= rows_)
        return QColor();
    return model_.data(model_.index(row, 0), Qt::BackgroundRole).value<QColor>();
}

// The vertical bar counts rows, the horizontal one pixels. Both ranges depend on the viewport's
// size, the row height, the columns and rows_, so this has to run after a change to one of them.
void XDBGrid::updateScrollBars() {
    const int page = visibleRows();
    // Unchanged values are not set again: each setting makes the scroll bar lay itself out.
    QScrollBar* v = verticalScrollBar();
    if (v->pageStep() != page)
        v->setPageStep(page);
    // The highest top row still fills the page: 100 rows with 9 visible give 91, which shows rows
    // 91 to 99.
    const int maxTop = std::max(0, rows_ - page);
    if (v->maximum() != maxTop || v->minimum() != 0)
        v->setRange(0, maxTop);
    QScrollBar* h = horizontalScrollBar();
    const int width = viewport()->width();
    if (h->pageStep() != width)
        h->setPageStep(width);
    const int maxLeft = std::max(0, contentWidth() - width);
    if (h->maximum() != maxLeft || h->minimum() != 0)
        h->setRange(0, maxLeft);
}

// Scrolls no further than needed: with row 5 on top and 9 visible, row 14 makes 14 - 9 + 1 = 6 the
// top. The scroll bar cuts a value to its range, so after rows were added updateScrollBars() must
// come first.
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

// Paints in layers: the mark, the highlight with the record pointer, then texts and grid lines.
// The mark and the text colour are read from column 0 and hold for the whole row.
void XDBGrid::paintRow(QPainter& p, int row, bool isCurrent) {
    const int rh = rowHeight();
    const int y = headerHeight() + (row - topRow()) * rh;
    const QPalette& pal = palette();
    const int width = viewport()->width();
    const QModelIndex first = model_.index(row, 0);
    const QColor mark = model_.data(first, Qt::BackgroundRole).value<QColor>();
    const QColor ink = model_.data(first, Qt::ForegroundRole).value<QColor>();
    const QColor grid = pal.mid().color();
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
        const QModelIndex cell = model_.index(row, c);
        const QRect rect(columnLeft(c), y, columns_.column(c).width, rh);
        // On the current row the highlight's text colour wins over the model's, which might not be
        // readable on the highlight.
        p.setPen(isCurrent       ? pal.highlightedText().color()
                 : ink.isValid() ? ink
                                 : pal.text().color());
        const QVariant align = model_.data(cell, Qt::TextAlignmentRole);
        p.drawText(rect.adjusted(3, 0, -3, 0),
                   align.isValid() ? int(align.value<Qt::Alignment>())
                                   : int(Qt::AlignLeft | Qt::AlignVCenter),
                   model_.data(cell).toString());
        // The cell's right and bottom edges, filled as one-pixel rectangles: the same pixels
        // as lines, without the line drawing's pen work.
        p.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), grid);
        p.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), grid);
    }
}

void XDBGrid::paintEvent(QPaintEvent* e) {
    QPainter p(viewport());
    const QRect dirty = e->rect();
    if (dirty.top() < headerHeight())
        paintHeader(p);
    // Only the rows the update touches: after a scan that is the old and the new current row.
    const int current = currentRow();
    painted_ = current;
    // With a header of 20, rows of 20 and row 5 on top, an update of y 60 to 99 gives first = 5 +
    // 40 / 20 = 7 and last = 5 + 79 / 20 + 1 = 9, so rows 7 and 8 are drawn. A top edge inside the
    // header counts as 0.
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
    // The editor stands at a fixed place in the viewport and would end up over another cell. Its
    // text is dropped, not stored.
    if (editor_)
        cancelEdit();
    if (dx == 0 && std::abs(dy) < visibleRows()) {
        // Move the rows already drawn and draw only the strip that comes into sight.
        const QRect rowsArea(0, headerHeight(), viewport()->width(),
                             viewport()->height() - headerHeight());
        // dy is in rows and the viewport scrolls in pixels: from top row 5 to 6, dy is -1 and the
        // rows move up by one row height. The header lies outside the rectangle and stays.
        viewport()->scroll(0, dy * rowHeight(), rowsArea);
    } else {
        viewport()->update();
    }
}

// Takes any row number, -1 included, and ignores those out of sight. The row just after the whole
// ones still counts, as part of it may show.
void XDBGrid::updateRow(int row) {
    if (row < topRow() || row > topRow() + visibleRows())
        return;
    viewport()->update(QRect(0, headerHeight() + (row - topRow()) * rowHeight(),
                             viewport()->width(), rowHeight()));
}

void XDBGrid::moveCurrent(int row) {
    // Callers rely on this: Up on the first row, Down on the last and every move in an empty grid
    // simply do nothing.
    if (row < 0 || row >= rows_)
        return;
    current_ = row;
    ensureVisible(current_);
    pointerMoved();
}

void XDBGrid::setCurrentRow(int row) {
    moveCurrent(row);
}

void XDBGrid::mousePressEvent(QMouseEvent* e) {
    setFocus();
    const int row = rowAt(int(e->position().y()));
    const int column = columnAt(int(e->position().x()));
    // A click on a header has a column but no row: it changes the column that F2 edits and leaves
    // the pointer where it is.
    if (column >= 0)
        currentColumn_ = column;
    if (row >= 0)
        moveCurrent(row);
}

void XDBGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    const int row = rowAt(int(e->position().y()));
    const int column = columnAt(int(e->position().x()));
    if (row >= 0 && column >= 0) {
        // The pointer moves first, because editCell() works on the current row.
        moveCurrent(row);
        editCell(column);
    }
}

void XDBGrid::keyPressEvent(QKeyEvent* e) {
    const int current = current_;
    const int last = rows_ - 1;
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
        // Stops at the last row: from row 95 of 100 with 9 visible, min(99, 104) gives 99.
        moveCurrent(std::min(last, current + visibleRows()));
        break;
    case Qt::Key_Home:
        moveCurrent(0);
        break;
    case Qt::Key_End:
        moveCurrent(last);
        break;
    case Qt::Key_F2:
        editCell(currentColumn_);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(e);
    }
}

void XDBGrid::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // This signal is sent just while assistive technology is active, so it cannot serve as a
    // general notice that the row changed. On focus it reports the row although the pointer has
    // not moved.
    if (QAccessible::isActive())
        Q_EMIT currentRowChanged(currentRow());
}

void XDBGrid::editCell(int column) {
    if (current_ < 0 || current_ >= rows_ || column < 0 || column >= columns_.columnCount())
        return;
    const QModelIndex cell = model_.index(current_, column);
    if (!(model_.flags(cell) & Qt::ItemIsEditable))
        return;
    cancelEdit();
    // Scrolls before the editor exists: scrollContentsBy() would close it again, and the geometry
    // below needs the final top row.
    ensureVisible(current_);
    editColumn_ = column;
    // Remembered separately, since the pointer can move on while the editor is open and the text
    // belongs to the row where editing began.
    editRow_ = current_;
    editor_ = new QLineEdit(viewport());
    editor_->setObjectName(QStringLiteral("gridEditor"));
    const int y = headerHeight() + (current_ - topRow()) * rowHeight();
    editor_->setGeometry(columnLeft(column), y, columns_.column(column).width, rowHeight());
    editor_->setText(model_.data(cell, Qt::EditRole).toString());
    editor_->selectAll();
    editor_->show();
    editor_->setFocus();
    connect(editor_, &QLineEdit::returnPressed, this, [this] { commitEdit(); });
    // Return emits this signal too, after returnPressed has already closed the editor; editor_ is
    // null by then and nothing is stored twice. What remains is a field that has lost the focus.
    connect(editor_, &QLineEdit::editingFinished, this, [this] {
        if (editor_ && !editor_->hasFocus())
            commitEdit();
    });
}

void XDBGrid::commitEdit() {
    if (!editor_)
        return;
    const QString text = editor_->text();
    const QModelIndex cell = model_.index(editRow_, editColumn_);
    // Text and cell are read before this, which clears editColumn_. Closing the editor ahead of
    // setData() means that signals set off by the change find no open edit to commit again.
    cancelEdit();
    guarded([&] { model_.setData(cell, text, Qt::EditRole); });
    setFocus();
}

void XDBGrid::cancelEdit() {
    if (!editor_)
        return;
    QLineEdit* editor = editor_;
    // Cleared before hide(), which takes the focus from the field and may emit editingFinished:
    // with editor_ still set, a cancelled text would be committed.
    editor_ = nullptr;
    editColumn_ = -1;
    editor->hide();
    // Deleted later because commitEdit() may be running inside a signal of this same field.
    editor->deleteLater();
}

void XDBGrid::modelReset() {
    cancelEdit();
    // Rows where there were none: the pointer on the first, as a table opens; else it stays,
    // or goes on following the newest.
    const bool opened = rows_ == 0;
    // Judged with the old row count, so it has to come before rows_ is read again.
    const bool onLast = current_ >= rows_ - 1;
    rows_ = model_.rowCount();
    // From the last of 10 rows to a model of 12, the pointer goes to 11; from row 4 to a model of
    // 3, it goes to min(4, 2) = 2. A model left empty gives -1.
    current_ = opened ? (rows_ > 0 ? 0 : -1) : onLast ? rows_ - 1 : std::min(current_, rows_ - 1);
    updateScrollBars();
    ensureVisible(currentRow());
    viewport()->update();
    pointerMoved();
}

// rows_ still holds the old count while the pointer is adjusted. With 10 rows and the pointer on
// 9, one appended row moves it to 10; with the pointer on 4, two rows inserted at 2 move it to 6,
// the same record.
void XDBGrid::modelRowsInserted(int first, int last) {
    const int added = last - first + 1;
    // Standing on the last row, the pointer goes on to the newest; a row picked further up
    // stays where it is.
    if (current_ >= rows_ - 1)
        current_ = rows_ + added - 1;
    else if (current_ >= first)
        current_ += added;
    rows_ += added;
    const int current = current_;
    {
        // The range grows and the value follows: the bar is drawn again only if it moved.
        const GridScrollBar::Hold hold(verticalScrollBar());
        updateScrollBars();
        ensureVisible(current);
    }
    // True when the rows were appended: one row added to 10 has first = 10, and 11 - 1 is 10. Rows
    // inserted further up shift those below them, so then the whole viewport is redrawn.
    if (first == rows_ - (last - first + 1)) {
        // New last rows (every scan): the old current row loses its mark, the new ones are
        // drawn. Both are marked after the scroll, at the places where they are then.
        updateRow(painted_);
        // Starts no higher than the top row, so a large append does not walk through rows already
        // scrolled past.
        for (int row = std::max(first, topRow()); row <= last; ++row)
            updateRow(row);
    } else {
        viewport()->update();
    }
    pointerMoved();
}

void XDBGrid::modelRowsRemoved(int first, int last) {
    // The rows move up, so the editor's row number could now mean another record.
    cancelEdit();
    const int removed = last - first + 1;
    // Removing rows 3 to 5 takes the pointer from 7 to 4, the same record, and from 4 to 3, the
    // row that closed the gap. If the end was removed it goes to the new last row, and to -1 when
    // no row is left.
    if (current_ > last)
        current_ -= removed;
    else if (current_ >= first)
        current_ = std::min(first, model_.rowCount() - 1);
    rows_ = model_.rowCount();
    updateScrollBars();
    ensureVisible(currentRow());
    viewport()->update();
    pointerMoved();
}

// painted_ changes on painting, not here. If the pointer goes from 5 to 6 and 7 before the next
// paint, row 5 is still the one whose highlight gets cleared.
void XDBGrid::pointerMoved() {
    const int current = currentRow();
    if (current == painted_)
        return;
    updateRow(painted_);
    updateRow(current);
    if (hasFocus() && QAccessible::isActive())
        Q_EMIT currentRowChanged(current);
}

DBNavigator::DBNavigator(XDBGrid& grid, QWidget* parent) : QWidget(parent), grid_(grid) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QStyle::StandardPixmap icons[] = {
        QStyle::SP_MediaSkipBackward, QStyle::SP_MediaSeekBackward, QStyle::SP_MediaSeekForward,
        QStyle::SP_MediaSkipForward, QStyle::SP_DialogDiscardButton};
    const char* names[] = {"nbFirst", "nbPrior", "nbNext", "nbLast", "nbDelete"};
    const QString tips[] = {QStringLiteral("先頭"), QStringLiteral("前へ"), QStringLiteral("次へ"),
                            QStringLiteral("最後"), QStringLiteral("削除")};
    // The position in the three arrays is also the button number that act() switches on, so their
    // order and the cases there must agree.
    for (int i = 0; i < 5; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(names[i]));
        b->setIcon(style()->standardIcon(icons[i]));
        b->setToolTip(tips[i]);
        b->setAccessibleName(tips[i]); // the buttons show icons only
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // A click leaves the keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, i] { guarded([&] { act(i); }); });
    }
}

// In an empty grid the four moves work out to row 0 or -1, which moveCurrent() ignores.
void DBNavigator::act(int button) {
    const int current = grid_.currentRow();
    switch (button) {
    case 0:
        grid_.setCurrentRow(0);
        break;
    case 1:
        grid_.setCurrentRow(std::max(0, current - 1));
        break;
    case 2:
        grid_.setCurrentRow(std::min(grid_.rowCount() - 1, current + 1));
        break;
    case 3:
        grid_.setCurrentRow(grid_.rowCount() - 1);
        break;
    // Nothing is removed here: once the owner has taken the row out of the model, rowsRemoved
    // brings the grid's pointer up to date.
    case 4:
        // The owner asks first, about the row as it is now.
        if (current >= 0 && deleteRow)
            deleteRow(current);
        break;
    }
}
