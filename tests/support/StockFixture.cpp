/*
 * Writes small fixed databases for stock-take tests: a library whose books differ in their flags
 * and loans, and check lists to set against it. The SQL given here goes through run(), which opens
 * a connection, does its work in one transaction and commits before returning. The next call, or
 * the code under test, therefore finds the data stored.
 */
#include "StockFixture.h"

#include "SampleDatabases.h"
#include "data/Connection.h"


namespace {

void run(const QString& file, const QString& sql, const std::vector<QVariant>& rows = {}) {
    Connection c(QStringLiteral("fixture"), QStringLiteral("SQLite"),
                 {QStringLiteral("SQLite.ForceCreateDatabase=True")});
    c.setDatabase(file);
    c.startTransaction();
    if (rows.empty()) {
        c.execute(sql);
    } else {
        // One prepared statement serves all the rows; the reset after each step makes it ready for
        // the next bind.
        Statement& st = c.cached(sql);
        for (const QVariant& v : rows) {
            st.bind(1, v);
            st.step();
            st.reset();
        }
    }
    c.commit();
}

} // namespace

void createStockLibrary(const QString& file) {
    createLibraryDatabase(file);
    run(file,
        QStringLiteral("INSERT INTO HKN(HKN_ID, HKN) VALUES (1, '一般書架'), (2, '参考図書');"
                       "INSERT INTO BOOK(BOOK_ID, syomei2, cyosya1, seikyu, NDC_ID, HKN_ID, "
                       "kashidashiF, haikiF, sakujoF) VALUES "
                       "(1, '走れメロス', '太宰治', '913-ダ', 913, 1, NULL, NULL, NULL),"
                       "(2, '坊っちゃん', '夏目漱石', '913-ナ', 910, 1, 'False', 'False', 'False'),"
                       "(3, '吾輩は猫である', '夏目漱石', '913-ナ-2', 910, 1, 0, 0, 0),"
                       "(4, '銀河鉄道の夜', '宮沢賢治', '913-ミ', 910, 1, 'True', 0, 0),"
                       "(5, '古い百科事典', NULL, '031-ヒ', 30, 2, 0, 1, 0),"
                       "(6, '消えた本', '不明', '913-キ', 910, 1, 0, 0, 'TRUE'),"
                       "(7, '理科図鑑', '科学編集部', '460-リ', 460, 2, 0, 0, 0),"
                       "(8, '星の王子さま', 'サン=テグジュペリ', '953-サ', 950, 1, 0, 0, 0);"
                       "INSERT INTO kashibo(BOOK_ID, NAME_ID, kashiFlg) VALUES "
                       "(2, 'A1', '0'), (3, 'A2', '1'), (8, 'A3', 1);"));
}

void dropLibraryTable(const QString& file, const QString& table) {
    // The table name is joined to the text because SQL takes no bound parameter for an identifier.
    run(file, QStringLiteral("DROP TABLE ") + table);
}

std::vector<QVariant> stockScans() {
    return {1, 5, 9999, 7, 1, 8, QVariant(), -5};
}

void createCheckList(const QString& file, const std::vector<QVariant>& numbers) {
    run(file, QStringLiteral("Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY "
                             "AUTOINCREMENT, Book_ID integer)"));
    // An empty list must not reach run(), which takes it to mean plain SQL and would execute the
    // INSERT with its placeholder unbound.
    if (!numbers.empty())
        run(file, QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (?)"), numbers);
}
