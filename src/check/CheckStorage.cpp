#include "check/CheckStorage.h"

#include "data/Connection.h"

std::vector<CheckStorage::Row> CheckStorage::rowsAfter(qint64 SNo) {
    Statement& st =
        list_.cached(QStringLiteral("SELECT SNo, Book_ID FROM %1 WHERE SNo > ? ORDER BY SNo")
                         .arg(list_.sqlTable(QStringLiteral("chkTBL"))));
    st.bind(1, QVariant(qlonglong(SNo)));
    std::vector<Row> rows;
    while (st.step())
        rows.push_back({st.columnInt64(0), st.columnIsInteger(1)
                                               ? std::optional<qint64>(st.columnInt64(1))
                                               : std::nullopt});
    st.reset();
    return rows;
}

qint64 CheckStorage::highest() {
    return number(QStringLiteral("SELECT COALESCE(MAX(SNo), 0) FROM %1 WHERE SNo > ?"), 0);
}

qint64 CheckStorage::number(const QString& sql, qint64 SNo) {
    Statement& st = list_.cached(sql.arg(list_.sqlTable(QStringLiteral("chkTBL"))));
    st.bind(1, QVariant(qlonglong(SNo)));
    const qint64 n = st.step() ? st.columnInt64(0) : 0;
    st.reset();
    return n;
}
