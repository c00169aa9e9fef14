#include "data/TDM.h"

#include "data/DbError.h"
#include "util/Isbn.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <cmath>

namespace {

void insertLimit(Table& table) {
    if (table.recordCount() >= 20)
        throw SilentAbort();
}

// The argument of a numeric finder as a number to bind. Anything else is refused with the
// data layer's error, as the family's finders fail on it, instead of becoming part of the SQL.
QVariant numberArgument(const Query& query, const QString& argument) {
    const QString t = argument.trimmed();
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    if (ok)
        return QVariant(n);
    const double d = t.toDouble(&ok);
    if (ok && std::isfinite(d))
        return QVariant(d);
    throw DbError(QStringLiteral("%1: '%2' は数値ではありません。").arg(query.name(), argument));
}

// `sql` names the table as %1: the family's text on a file, the name the table is stored under
// on a server (which may compare names exactly).
bool find(Query& query, const QString& table, const QString& sql, const QString& param,
          const QVariant& value) {
    query.close();
    Connection& c = query.connection();
    query.setSql(sql.arg(c.isServer() ? c.sqlTable(table) : table));
    if (!param.isEmpty())
        query.declareParam(param, QMetaType::Type(value.typeId()), value);
    query.open();
    return !query.isEmpty();
}

bool findNumber(Query& query, const QString& table, const QString& sql, const QString& param,
                const QString& argument) {
    query.close(); // a refused argument leaves the query closed
    return find(query, table, sql, param, numberArgument(query, argument));
}

} // namespace

QString TDM::CalcISBN13(const QString& aISBN) {
    return isbn::complete13(aISBN);
}

void TDM::BOOKCalcFields(Table& DataSet) {
    Field& isbn2 = DataSet.fieldByName(QStringLiteral("isbn2"));
    const QString isbn = DataSet.fieldByName(QStringLiteral("ISBN")).asString();
    if (isbn.size() == 12 && !isbn.startsWith(QStringLiteral("978・")))
        isbn2.setValue(QString(isbn + isbn::checkDigit13(isbn)));
    else
        isbn2.clear();
}

void TDM::NAMECalcFields(Table& DataSet) {
    Field& number = DataSet.fieldByName(QStringLiteral("利用者番号"));
    if (patronNumberMode == 4)
        number.setValue(DataSet.fieldByName(QStringLiteral("seito_No")).value());
    else if (patronNumberMode == 5)
        number.setValue(DataSet.fieldByName(QStringLiteral("NAME_ID")).value());
    else
        number.clear();
}

void TDM::HKNBeforeInsert(Table& DataSet) {
    insertLimit(DataSet);
}

void TDM::UKEIREBeforeInsert(Table& DataSet) {
    insertLimit(DataSet);
}

void TDM::ZAIGENBeforeInsert(Table& DataSet) {
    insertLimit(DataSet);
}

// The finders bind their argument instead of pasting it into the SQL text, so an argument can
// only ever be a value. For the numbers and codes callers pass the rows found are the same.

bool TDM::BookFind(const QString& book_ID) {
    return findNumber(bookFQry, QStringLiteral("Book"),
                      QStringLiteral("SELECT * FROM %1 WHERE book_ID=:ID"), QStringLiteral("ID"),
                      book_ID);
}

bool TDM::nameFind(const QString& num) {
    if (num.size() == 5)
        return find(nameFQry, QStringLiteral("name"),
                    QStringLiteral("SELECT * FROM %1 WHERE seito_No=:num"), QStringLiteral("num"),
                    num);
    if (num.size() == 6)
        return find(nameFQry, QStringLiteral("name"),
                    QStringLiteral("SELECT * FROM %1 WHERE name_ID=:num"), QStringLiteral("num"),
                    num);
    return find(nameFQry, QStringLiteral("name"),
                QStringLiteral("SELECT * FROM %1 WHERE name_ID='xxxxxxxxxxxxxxx'"), QString(),
                QVariant());
}

bool TDM::ndcFind(const QString& ndc_ID) {
    return findNumber(ndcFQry, QStringLiteral("ndc"),
                      QStringLiteral("SELECT * FROM %1 WHERE ndc_ID=:ID"), QStringLiteral("ID"),
                      ndc_ID);
}

bool TDM::hknFind(const QString& hkn_ID) {
    return findNumber(hknFQry, QStringLiteral("hkn"),
                      QStringLiteral("SELECT * FROM %1 WHERE hkn_ID=:ID"), QStringLiteral("ID"),
                      hkn_ID);
}

bool TDM::kashiFind(const QString& Book_ID) {
    return findNumber(kashiboFQry, QStringLiteral("kashibo"),
                      QStringLiteral("Select * From %1 where kashiFlg=1 AND Book_ID=:ID"),
                      QStringLiteral("ID"), Book_ID);
}

bool TDM::yoyakuBook(const QString& Book_ID) {
    return findNumber(
        yoyakuAddQry, QStringLiteral("yoyaku"),
        QStringLiteral("Select * From %1 where Book_ID=:ID Order By Book_ID,yoyaku_No "),
        QStringLiteral("ID"), Book_ID);
}

bool TDM::DropTable(const QString& TBLname) {
    try {
        WQry.setSql(QStringLiteral("DROP TABLE ") + quoteIdentifier(TBLname));
        WQry.execSql();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TDM::Delay(int A) {
    if (A <= 0)
        return;
    QElapsedTimer clock;
    clock.start();
    if (!QCoreApplication::instance()) {
        QThread::msleep(ulong(A)); // nothing to keep responsive
        return;
    }
    // A nested loop sleeps until an event or the deadline arrives, instead of spinning.
    QEventLoop loop;
    for (qint64 left = A; left > 0; left = A - clock.elapsed()) {
        QTimer::singleShot(int(left), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        if (loop.exec() < 0) {
            // The application is ending and runs no more loops: wait out the rest plainly.
            QThread::msleep(ulong(left));
            return;
        }
    }
}
