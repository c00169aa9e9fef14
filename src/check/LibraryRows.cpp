#include "check/LibraryRows.h"

#include "check/Holdings.h"
#include "data/Connection.h"
#include "data/Statement.h"
#include "data/Sqlite.h"

QSet<QString> ColumnsOf(Connection& c, const QString& table) {
    QSet<QString> columns;
    for (const TableLayout::Column& column : c.tableLayout(table).columns)
        columns.insert(column.name.toLower());
    return columns;
}

void ReadLibraryRows(Connection& c, const QSet<QString>& columns, bool details,
                     const std::function<void(LibraryRow&&)>& row) {
    using namespace LibraryBook;
    auto flag = [&](const QString& name) {
        return columns.contains(name.toLower()) ? quoteIdentifier(name) : QStringLiteral("NULL");
    };
    // A file tells held books in the statement; a server's flag columns have types of their
    // own, so their values are read and judged here by the same rule.
    const bool server = c.isServer();
    QString select =
        server ? flag(Discarded) + u',' + flag(Deleted) : HeldSql(flag(Discarded), flag(Deleted));
    if (details)
        select += u',' + flag(Title) + u',' + flag(Author) + u',' + flag(CallNumber);
    const int first = server ? 3 : 2; // the first column of the details
    Statement st = c.prepare((QStringLiteral("SELECT ") + quoteIdentifier(Key) + u',' + select +
                              QStringLiteral(" FROM ") + c.sqlTable(TableName))
                                 .toUtf8());
    while (st.step()) {
        if (!st.columnIsInteger(0))
            continue;
        LibraryRow book;
        book.id = st.columnInt64(0);
        book.held = server ? IsHeld(st.column(1), st.column(2)) : st.columnInt64(1) != 0;
        if (details)
            book.details = {st.column(first).toString(), st.column(first + 1).toString(),
                            st.column(first + 2).toString(), book.held};
        row(std::move(book));
    }
}
