#include "check/ScanOrigin.h"

#include "data/Connection.h"
#include "data/DbError.h"

#include <QString>

namespace {

constexpr unsigned NoSuchTable = 1146;  // ER_NO_SUCH_TABLE
constexpr unsigned TableDenied = 1142;  // ER_TABLEACCESS_DENIED_ERROR, also for a table
                                        // this login may not see
constexpr unsigned ColumnDenied = 1143; // ER_COLUMNACCESS_DENIED_ERROR

// The table is missing or out of this login's reach: the list goes on without it.
bool unavailable(const DbError& e) {
    return e.serverCode == NoSuchTable || e.serverCode == TableDenied ||
           e.serverCode == ColumnDenied;
}

QString table(Connection& c) {
    return c.sqlTable(QStringLiteral("chkScan"));
}

} // namespace

namespace ScanOrigin {

bool createTable(Connection& c) {
    try {
        c.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (SNo INT NOT NULL PRIMARY KEY, "
                                 "client CHAR(32) NOT NULL, at BIGINT NULL)")
                      .arg(table(c)));
        return true;
    } catch (const ConnectionLost&) {
        throw;
    } catch (const DbError&) {
        return false; // no right to create tables: made by another login, or not at all
    }
}

void record(Connection& c, qint64 SNo, const QByteArray& client, qint64 at) {
    try {
        // REPLACE: a number used again after another program emptied the list takes the
        // new row's walker.
        Statement& st = c.cached(
            QStringLiteral("REPLACE INTO %1 (SNo, client, at) VALUES (?, ?, ?)").arg(table(c)));
        st.bind(1, QVariant(qlonglong(SNo)));
        st.bind(2, QVariant(QString::fromLatin1(client)));
        st.bind(3, at > 0 ? QVariant(qlonglong(at)) : QVariant());
        st.step();
        st.reset();
    } catch (const DbError& e) {
        if (!unavailable(e))
            throw;
    }
}

void clear(Connection& c) {
    for (const QString& name : {QStringLiteral("chkScan"), QStringLiteral("chkPC")}) {
        try {
            c.execute(QStringLiteral("DELETE FROM ") + c.sqlTable(name));
        } catch (const DbError& e) {
            if (!unavailable(e))
                throw;
        }
    }
}

} // namespace ScanOrigin
