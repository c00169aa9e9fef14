#pragma once

#include <QAccessibleWidget>
#include <vector>

class XDBGrid;

// The grid on the accessibility bus: a table named after the grid whose children are the
// rows in sight, each read out as its model's accessible text (number, book number, marks),
// with the record pointer's row focused. A screen reader hears the row the pointer moves to.
class XDBGridAccessible : public QAccessibleWidget {
public:
    explicit XDBGridAccessible(XDBGrid* grid);
    ~XDBGridAccessible() override;
    // Makes the accessibility bus ask for this interface for every grid; once per program.
    static void install();

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    XDBGrid* grid() const;
    // The child showing the pointer's row; nullptr when it is out of sight.
    QAccessibleInterface* currentChild() const;

private:
    // Child `i` stands for the i-th row in sight; made on demand and kept while the grid lives.
    mutable std::vector<QAccessible::Id> slots_;
};
