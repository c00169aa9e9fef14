#pragma once

#include <QString>
#include <vector>

// What a table looks like to the data layer, as the engine describes it.
struct TableLayout {
    struct Column {
        QString name;
        QString type; // the declared type as the engine gives it ("INTEGER", "varchar(60)")
    };
    std::vector<Column> columns; // in the order SELECT * gives them; empty: no such table
    QString rowId; // SQL naming a row for good: SQLite's rowid, or a server table's integer key
    QString rowIdColumn; // the column that rowId names, when it is one of `columns`
};
