#pragma once

#include "data/DataGrid.h"
#include "data/Table.h"

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollBar>
#include <QWidget>
#include <functional>

class QLineEdit;
class QPainter;

// The data-aware grid: shows the rows of a model through the columns of a table and follows
// the table's current record (the record pointer, editing, the navigator). It draws only the
// rows in sight and reads them from the model on demand, so a new row costs the same whether
// the list holds ten rows or a million. The model's rows start with the table's, in its order;
// it may show rows after them (scans not yet stored) and keep its rows while the table is
// closed, when the pointer stands on the last row.
class XDBGrid : public QAbstractScrollArea, public TableObserver {
    Q_OBJECT
public:
    XDBGrid(Table& table, QAbstractItemModel& model, QWidget* parent = nullptr);
    ~XDBGrid() override;

    TableGrid& grid() { return columns_; }
    QAbstractItemModel& model() const { return model_; }
    // Adds a column of the given pixel width; the model's column of the same number fills it.
    void addColumn(const QString& fieldName, const QString& title, int width);

    int rowCount() const { return rows_; }
    // The text the grid shows in a cell.
    QString cellText(int row, int column) const;
    // The row the record pointer stands on; -1 in an empty grid.
    int currentRow() const;
    // The first row in sight, and how many rows fit.
    int topRow() const { return verticalScrollBar()->value(); }
    int visibleRows() const;
    // Where a row is drawn, in the viewport's coordinates.
    QRect rowRect(int row) const;
    // Starts editing the current record's cell in `column`, when its field can be changed.
    void editCell(int column);
    // The background of a row as the model marks it; an invalid colour keeps the plain one.
    QColor rowColor(int row) const;

    // TableObserver
    void tableReset(Table&) override;
    void rowRemoved(Table&, int row) override;
    void currentChanged(Table&, int row) override;

Q_SIGNALS:
    // The record pointer moved to `row` (for the accessibility bus).
    void currentRowChanged(int row);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void paintHeader(QPainter& p);
    void paintRow(QPainter& p, int row, bool isCurrent);
    int rowHeight() const { return rowHeight_; }
    int headerHeight() const { return rowHeight_; }
    int rowAt(int y) const;
    int columnAt(int x) const;
    int columnLeft(int column) const;
    int contentWidth() const;
    void updateScrollBars();
    void ensureVisible(int row);
    void updateRow(int row);
    void moveCurrent(int row);
    void commitEdit();
    void cancelEdit();
    // The model's signals.
    void modelReset();
    void modelRowsInserted(int first, int last);
    void modelRowsRemoved(int first, int last);
    // The pointer moved: the old row and the new one are drawn again.
    void pointerMoved();

    Table& table_;
    QAbstractItemModel& model_;
    TableGrid columns_;
    int rows_ = 0;
    int rowHeight_ = 0; // from the font, measured once per font change
    int currentColumn_ = 0;
    QLineEdit* editor_ = nullptr;
    int editColumn_ = -1;
    int painted_ = -1; // the row drawn as current
};

// The navigator: first, prior, next, last, delete.
class DBNavigator : public QWidget {
    Q_OBJECT
public:
    DBNavigator(Table& table, QWidget* parent = nullptr);
    // Called after the navigator changed the table (a delete).
    std::function<void()> afterAction;

private:
    void act(int button);
    Table& table_;
};

// A label that reports double-clicks.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
Q_SIGNALS:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override { Q_EMIT doubleClicked(); }
};
