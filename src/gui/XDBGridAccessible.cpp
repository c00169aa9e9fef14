/*
 * Presents a grid to assistive technology as a table whose children are slots for the rows in
 * sight, not the records themselves. A slot works out its row from the scroll position at each
 * call, so scrolling changes what a child reads out while the object stays the same. Slots are
 * registered with Qt's accessibility cache on first request, and the table keeps just their ids. A
 * move of the record pointer is turned into a focus event on the slot that shows its row.
 */
#include "gui/XDBGridAccessible.h"

#include "gui/XDBGrid.h"

#include <QAccessibleInterface>

namespace {

// One row in sight of a grid: slot `slot` of the grid's interface, whatever row is there now.
class GridRowAccessible : public QAccessibleInterface {
public:
    GridRowAccessible(XDBGridAccessible* grid, int slot) : grid_(grid), slot_(slot) {}

    // With row 40 at the top, slot 3 is row 43; after scrolling to 50 the same slot is row 53.
    int row() const { return grid_->grid()->topRow() + slot_; }

    // A slot outlives the row it showed when rows are removed or the list shrinks. The grid is
    // checked first because row() goes through its widget.
    bool isValid() const override { return grid_->isValid() && row() < grid_->grid()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_->window(); }
    QAccessibleInterface* parent() const override { return grid_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Row; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid())
            return QString();
        const QAbstractItemModel& model = grid_->grid()->model();
        return model.data(model.index(row(), 0), Qt::AccessibleTextRole).toString();
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        s.focusable = true;
        if (isValid() && row() == grid_->grid()->currentRow()) {
            s.selected = true;
            s.focused = grid_->grid()->hasFocus();
        }
        return s;
    }

    // rowRect() answers in viewport coordinates, while accessibility clients expect screen
    // coordinates.
    QRect rect() const override {
        const XDBGrid* grid = grid_->grid();
        const QRect r = grid->rowRect(row());
        return QRect(grid->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

private:
    XDBGridAccessible* grid_;
    int slot_;
};

// The class name is what justifies the static_cast. Returning nullptr lets Qt go on looking for
// another interface.
QAccessibleInterface* makeGridInterface(const QString& className, QObject* object) {
    if (className == QLatin1String("XDBGrid") && object && object->isWidgetType())
        return new XDBGridAccessible(static_cast<XDBGrid*>(object));
    return nullptr;
}

} // namespace

XDBGridAccessible::XDBGridAccessible(XDBGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {
    // Each move of the pointer is told where a screen reader hears it: as the focus on the
    // row while the grid has the keyboard.
    QObject::connect(grid, &XDBGrid::currentRowChanged, grid, [this] {
        // Null when the grid is empty or the pointer's row is scrolled out of sight; no event is
        // sent then.
        if (QAccessibleInterface* row = currentChild()) {
            QAccessibleEvent focus(row, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    });
}

// The rows have no QObject whose end would remove them from Qt's cache, and they hold a raw
// pointer to this table, so they must go with it.
XDBGridAccessible::~XDBGridAccessible() {
    for (QAccessible::Id id : slots_)
        QAccessible::deleteAccessibleInterface(id);
}

void XDBGridAccessible::install() {
    static const bool installed = [] {
        QAccessible::installFactory(makeGridInterface);
        return true;
    }();
    Q_UNUSED(installed)
}

XDBGrid* XDBGridAccessible::grid() const {
    return static_cast<XDBGrid*>(widget());
}

QString XDBGridAccessible::text(QAccessible::Text t) const {
    switch (t) {
    case QAccessible::Name: {
        const QString name = widget()->accessibleName();
        return name.isEmpty() ? QStringLiteral("点検リスト") : name;
    }
    case QAccessible::Value:
    case QAccessible::Description: {
        const XDBGrid* g = grid();
        const int row = g->currentRow();
        if (row < 0)
            return t == QAccessible::Value ? QStringLiteral("行がありません") : QString();
        const QString text =
            g->model().data(g->model().index(row, 0), Qt::AccessibleTextRole).toString();
        // Rows count from 0 but are read out from 1: row 4 of 20 gives "5 / 20".
        return QStringLiteral("%1 / %2 行目、").arg(row + 1).arg(g->rowCount()) + text;
    }
    default:
        return QAccessibleWidget::text(t);
    }
}

int XDBGridAccessible::childCount() const {
    const XDBGrid* g = grid();
    // If 20 rows fit but the top row is 100 of 105, there are 5 children. The lower bound keeps a
    // top row beyond the end from giving a negative count.
    return std::max(0, std::min(g->visibleRows(), g->rowCount() - g->topRow()));
}

QAccessibleInterface* XDBGridAccessible::child(int index) const {
    if (index < 0 || index >= childCount())
        return nullptr;
    // Slots are created in order without gaps, so an id's position in the vector equals its slot
    // number; asking for child 3 first makes 0 to 3.
    while (int(slots_.size()) <= index) {
        auto* row = new GridRowAccessible(const_cast<XDBGridAccessible*>(this), int(slots_.size()));
        slots_.push_back(QAccessible::registerAccessibleInterface(row));
    }
    return QAccessible::accessibleInterface(slots_[size_t(index)]);
}

int XDBGridAccessible::indexOfChild(const QAccessibleInterface* child) const {
    for (size_t i = 0; i < slots_.size(); ++i)
        if (QAccessible::accessibleInterface(slots_[i]) == child)
            return int(i) < childCount() ? int(i) : -1;
    return -1;
}

QAccessibleInterface* XDBGridAccessible::currentChild() const {
    const XDBGrid* g = grid();
    // An empty grid (-1) or a row above the top gives a negative index and a row below the last
    // one in sight too large an index; child() turns both into nullptr.
    return child(g->currentRow() - g->topRow());
}

QAccessibleInterface* XDBGridAccessible::focusChild() const {
    return grid()->hasFocus() ? currentChild() : nullptr;
}

QAccessibleInterface* XDBGridAccessible::childAt(int x, int y) const {
    const XDBGrid* g = grid();
    const QPoint p = g->viewport()->mapFromGlobal(QPoint(x, y));
    for (int i = 0; i < childCount(); ++i)
        if (g->rowRect(g->topRow() + i).contains(p))
            return child(i);
    return nullptr;
}
