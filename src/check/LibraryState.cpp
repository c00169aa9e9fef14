#include "check/LibraryState.h"

#include "data/DbError.h"

#include <exception>

namespace {

// The server's numbers for a login that may not do what it asks (database, table, column,
// command).
bool meansNoRights(unsigned code) {
    switch (code) {
    case 1044: // access denied to the database
    case 1045: // access denied to the login
    case 1142: // command denied on a table
    case 1143: // command denied on a column
    case 1227: // a privilege missing
        return true;
    default:
        return false;
    }
}

} // namespace

QString LibraryState::text() const {
    QString what;
    switch (problem) {
    case Problem::None:
        return QString();
    case Problem::NoDatabase:
        what = QStringLiteral("図書データベース（Varov/VelNdata.db3）がありません。");
        break;
    case Problem::NoTable:
        what = QStringLiteral("図書データベースに図書のテーブル（Book）がありません。");
        break;
    case Problem::NoKeyColumn:
        what = QStringLiteral("図書のテーブルに図書番号の列（BOOK_ID）がありません。");
        break;
    case Problem::NoRights:
        what = QStringLiteral("図書のテーブルを読む権限がありません。");
        break;
    case Problem::Unreachable:
        what = QStringLiteral("サーバーに接続できず、図書データを読めません。");
        break;
    case Problem::Other:
        what = QStringLiteral("図書データを読めません（%1）。").arg(detail.simplified());
        break;
    }
    return what + QStringLiteral("登録されていない番号を知らせることができません。"
                                 "読み取りは記録されます。");
}

LibraryState LibraryState::ofCurrentError() {
    try {
        throw;
    } catch (const ConnectionLost&) {
        return {Problem::Unreachable, {}};
    } catch (const DbError& e) {
        if (meansNoRights(e.serverCode))
            return {Problem::NoRights, {}};
        if (e.serverCode == 1146) // no such table: dropped since it was read
            return {Problem::NoTable, {}};
        return {Problem::Other, e.message()};
    } catch (const std::exception& e) {
        return {Problem::Other, QString::fromUtf8(e.what())};
    } catch (...) {
        return {Problem::Other, {}};
    }
}
