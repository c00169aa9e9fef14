#pragma once

#include "data/DataGrid.h"
#include "data/Table.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollBar>
#include <QWidget>
#include <functional>

class QLineEdit;
class QPainter;

// The data-aware grid: shows a table through its columns and follows its current record.
// It draws only the rows in sight and reads their values from the table on demand, so a new
// row costs the same whether the list holds ten rows or a million.
class XDBGrid : public QAbstractScrollArea, public TableObserver {
    Q_OBJECT
public:
    explicit XDBGrid(Table& table, QWidget* parent = nullptr);
    ~XDBGrid() override;

    TableGrid& grid() { return columns_; }
    // Adds a column of the given pixel width.
    void addColumn(const QString& fieldName, const QString& title, int width);

    int rowCount() const { return rows_; }
    // The text the grid shows in a cell.
    QString cellText(int row, int column) const;
    // The first row in sight.
    int topRow() const { return verticalScrollBar()->value(); }
    // Starts editing the current record's cell in `column`, when its field can be changed.
    void editCell(int column);
    // The background of a row as its view marks it; an invalid colour keeps the plain one.
    // Asked for the rows in sight only, each time they are drawn.
    std::function<QColor(int row)> rowColor;

    // TableObserver
    void tableReset(Table&) override;
    void rowInserted(Table&, int row) override;
    void rowRemoved(Table&, int row) override;
    void rowChanged(Table&, int row) override;
    void currentChanged(Table&, int row) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void paintHeader(QPainter& p);
    void paintRow(QPainter& p, int row, bool isCurrent);
    int rowHeight() const;
    int headerHeight() const { return rowHeight(); }
    int visibleRows() const;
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

    Table& table_;
    TableGrid columns_;
    int rows_ = 0;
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
