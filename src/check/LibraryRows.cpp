/*
 * Turns a table's layout into a set of lower-case column names, so lookups must use lower case.
 */
#include "check/LibraryRows.h"

#include "data/Connection.h"

QSet<QString> ColumnsOf(Connection& c, const QString& table) {
    QSet<QString> columns;
    for (const TableLayout::Column& column : c.tableLayout(table).columns)
        columns.insert(column.name.toLower());
    return columns;
}
