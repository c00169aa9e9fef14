#pragma once

#include "data/DataGrid.h"

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollBar>
#include <QWidget>
#include <functional>

class QLineEdit;
class QPainter;

// The data-aware grid: shows the rows of a model in its columns, with a record pointer of its
// own that the keyboard, the mouse and the navigator move, and edits a cell through the model
// (setData). It draws only the rows in sight and reads them from the model on demand, so a new
// row costs the same whether the list holds ten rows or a million. Standing on the last row,
// the pointer follows rows added at the end.
class XDBGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit XDBGrid(QAbstractItemModel& model, QWidget* parent = nullptr);
    ~XDBGrid() override;

    // The grid as the spreadsheet export walks it: its columns, and its rows from the first.
    DataGrid& grid() { return exportView_; }
    QAbstractItemModel& model() const { return model_; }
    // Adds a column of the given pixel width; the model's column of the same number fills it.
    void addColumn(const QString& fieldName, const QString& title, int width);

    int rowCount() const { return rows_; }
    // The text the grid shows in a cell.
    QString cellText(int row, int column) const;
    // The row the record pointer stands on; -1 in an empty grid.
    int currentRow() const { return current_; }
    void setCurrentRow(int row);
    // The first row in sight, and how many rows fit.
    int topRow() const { return verticalScrollBar()->value(); }
    int visibleRows() const;
    // Where a row is drawn, in the viewport's coordinates.
    QRect rowRect(int row) const;
    // Starts editing the current record's cell in `column`, when the model lets it change.
    void editCell(int column);
    // The background of a row as the model marks it; an invalid colour keeps the plain one.
    QColor rowColor(int row) const;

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
    // The columns, and a row to read them at: what the spreadsheet export walks.
    class ExportView : public DataGrid {
    public:
        explicit ExportView(XDBGrid& grid) : grid_(grid) {}
        int columnCount() const override { return grid_.columns_.columnCount(); }
        bool columnVisible(int c) const override { return grid_.columns_.columnVisible(c); }
        QString columnTitle(int c) const override { return grid_.columns_.columnTitle(c); }
        Field* columnField(int) const override { return nullptr; }
        QString columnDisplayText(int c) const override { return grid_.cellText(row_, c); }
        int recordCount() const override { return grid_.rowCount(); }
        Table* dataSet() const override { return nullptr; }
        void first() override { row_ = 0; }
        void next() override { ++row_; }

    private:
        XDBGrid& grid_;
        int row_ = 0;
    };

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

    QAbstractItemModel& model_;
    TableGrid columns_;
    ExportView exportView_{*this};
    int rows_ = 0;
    int current_ = -1;
    int rowHeight_ = 0; // from the font, measured once per font change
    int currentColumn_ = 0;
    QLineEdit* editor_ = nullptr;
    int editColumn_ = -1;
    int editRow_ = -1;
    int painted_ = -1; // the row drawn as current
};

// The navigator of a grid: first, prior, next, last, delete.
class DBNavigator : public QWidget {
    Q_OBJECT
public:
    DBNavigator(XDBGrid& grid, QWidget* parent = nullptr);
    // The delete button on the grid's row `row`: the owner asks, then deletes.
    std::function<void(int row)> deleteRow;

private:
    void act(int button);
    XDBGrid& grid_;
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
