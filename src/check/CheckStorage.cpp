/*
 * Collects the rows numbered above a given SNo, in ascending order, through a statement cached on
 * the connection passed in.
 */
#include "check/CheckStorage.h"

#include "data/Connection.h"

std::vector<CheckStorage::Row> CheckStorage::rowsAfter(Connection& list_, qint64 SNo) {
    Statement& st =
        list_.cached(QStringLiteral("SELECT SNo, Book_ID FROM %1 WHERE SNo > ? ORDER BY SNo")
                         .arg(list_.sqlTable(QStringLiteral("chkTBL"))));
    st.bind(1, QVariant(qlonglong(SNo)));
    std::vector<Row> rows;
    while (st.step())
        rows.push_back({st.columnInt64(0), st.columnIsInteger(1)
                                               ? std::optional<qint64>(st.columnInt64(1))
                                               : std::nullopt});
    // The cached statement outlives this call, so its read is ended here rather than left open.
    st.reset();
    return rows;
}
