#pragma once

#include <QString>
#include <vector>

class Field;
class Table;

// What a data-aware grid offers to routines that walk it (the spreadsheet export): its columns
// in display order and the data set it shows.
class DataGrid {
public:
    virtual ~DataGrid() = default;
    virtual int columnCount() const = 0;
    virtual bool columnVisible(int column) const = 0;
    virtual QString columnTitle(int column) const = 0;
    // The field the column shows; nullptr for a column that shows no field.
    virtual Field* columnField(int column) const = 0;
    // The text the column shows for the data set's current record.
    virtual QString columnDisplayText(int column) const = 0;
    // Records of the data set; 0 when the grid's data link is not active.
    virtual int recordCount() const = 0;
    virtual Table* dataSet() const = 0;
    // Moves the record the column texts are read from to the first one, or to the next.
    virtual void first();
    virtual void next();
};

// The columns of a grid over a table: the grid widget keeps one, and routines and tests can
// use one without a widget.
class TableGrid : public DataGrid {
public:
    struct Column {
        QString fieldName;
        QString title;
        int width = 64; // pixels, for the widget
        bool visible = true;
    };

    explicit TableGrid(Table* table = nullptr) : table_(table) {}
    void setDataSet(Table* table) { table_ = table; }
    void addColumn(const Column& column) { columns_.push_back(column); }
    Column& column(int i) { return columns_[size_t(i)]; }
    const Column& column(int i) const { return columns_[size_t(i)]; }

    int columnCount() const override { return int(columns_.size()); }
    bool columnVisible(int column) const override { return columns_[size_t(column)].visible; }
    QString columnTitle(int column) const override { return columns_[size_t(column)].title; }
    Field* columnField(int column) const override;
    QString columnDisplayText(int column) const override;
    int recordCount() const override;
    Table* dataSet() const override { return table_; }

private:
    Table* table_;
    std::vector<Column> columns_;
};
