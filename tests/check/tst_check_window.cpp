// The check window driven offscreen with real key events.
#include "DataFolder.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "check/TBookchk.h"
#include "check/XDBGrid.h"

#include <QDir>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>
#include <sqlite3.h>

namespace {

const QString NotRegistered = QStringLiteral(
    "この図書【%1】は図書館ソフトに登録されていません。\r\nこの番号をメモして後で確認してください。");

// Book_ID of every row of chkTBL in SNo order, read straight from the file; "-" for NULL.
QStringList storedRows(const QString& file) {
    QStringList rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT SNo, Book_ID FROM chkTBL ORDER BY SNo", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        rows << QString::number(sqlite3_column_int64(st, 0)) + u':' +
                    (text ? QString::fromUtf8(text) : QStringLiteral("-"));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

} // namespace

class CheckWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<ScriptedInteraction> script;

    QString checkFile() const { return folder->file(QStringLiteral("chkData.db3")); }

    std::unique_ptr<TBookchk> openWindow() {
        DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
        auto w = std::make_unique<TBookchk>();
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get()))
            w->FormActivate();
        return w;
    }

    // Types like a keyboard-wedge reader: one key event per character, then Enter.
    void scan(TBookchk& w, const QString& typed) {
        for (const QChar c : typed) {
            if (c.unicode() < 128) {
                QTest::keyClick(w.Edit1, char(c.unicode()));
            } else {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(w.Edit1, &press);
                QApplication::sendEvent(w.Edit1, &release);
            }
        }
        QTest::keyClick(w.Edit1, Qt::Key_Return);
    }

    void makeLibrary(int books) {
        QDir().mkpath(folder->file(QStringLiteral("Varov")));
        // The family names the file with a capital D; the window asks for "VelNdata.db3".
        const QString lib = folder->file(QStringLiteral("Varov/VelNData.db3"));
        createLibraryDatabase(lib);
        addBooks(lib, books);
    }

private Q_SLOTS:
    void init() {
        folder = std::make_unique<DataFolder>();
        script = std::make_unique<ScriptedInteraction>();
    }
    void cleanup() {
        script.reset();
        folder.reset();
    }

    void scanKeepsLastNineAsciiDigits_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown"); // between the brackets of the box
        QTest::addColumn<QString>("stored");
        QTest::newRow("a known number") << QStringLiteral("12") << QString() << QStringLiteral("12");
        QTest::newRow("hyphens dropped") << QStringLiteral("1-23") << QString() << QStringLiteral("123");
        QTest::newRow("leading zeros") << QStringLiteral("007") << QString() << QStringLiteral("7");
        QTest::newRow("13-digit code keeps last nine") << QStringLiteral("9784003101018")
                                                       << QStringLiteral("003101018") << QStringLiteral("3101018");
        QTest::newRow("full-width digits are no digits") << QStringLiteral("１２") << QStringLiteral("")
                                                         << QStringLiteral("-");
        QTest::newRow("empty Enter") << QString() << QStringLiteral("") << QStringLiteral("-");
        QTest::newRow("unknown number") << QStringLiteral("500") << QStringLiteral("500") << QStringLiteral("500");
    }
    void scanKeepsLastNineAsciiDigits() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        makeLibrary(200);
        auto w = openWindow();
        QVERIFY(w->LookupReady);
        scan(*w, typed);
        QCOMPARE(w->Edit1->text(), QString());
        if (shown.isNull())
            QVERIFY(script->shown.empty());
        else
            QCOMPARE(script->texts(), QStringList{NotRegistered.arg(shown)});
        QCOMPARE(storedRows(checkFile()), QStringList{QStringLiteral("1:") + stored});
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：1"));
    }

    void codeTypedIntoTheAlertIsRecordedNext() {
        makeLibrary(10);
        auto w = openWindow();
        script->typeAhead.push_back(QStringLiteral("0003"));
        scan(*w, QStringLiteral("77"));
        QCOMPARE(script->texts(), QStringList{NotRegistered.arg(QStringLiteral("77"))});
        QCOMPARE(storedRows(checkFile()), (QStringList{QStringLiteral("1:77"), QStringLiteral("2:3")}));
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：2"));
        QCOMPARE(w->Edit1->text(), QString());
    }

    void withoutLibraryEveryScanIsRecordedSilently() {
        auto w = openWindow();
        QVERIFY(!w->LookupReady);
        scan(*w, QStringLiteral("123456"));
        scan(*w, QStringLiteral("x"));
        QVERIFY(script->shown.empty());
        QCOMPARE(storedRows(checkFile()), (QStringList{QStringLiteral("1:123456"), QStringLiteral("2:-")}));
    }

    void libraryWithoutBookTableIsNotUsed() {
        QDir().mkpath(folder->file(QStringLiteral("Varov")));
        QFile junk(folder->file(QStringLiteral("Varov/VelNdata.db3")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("this is not a database");
        junk.close();
        auto w = openWindow();
        QVERIFY(!w->LookupReady);
        scan(*w, QStringLiteral("5"));
        QVERIFY(script->shown.empty());
        QCOMPARE(storedRows(checkFile()).size(), 1);
    }

    void clearAllRestartsNumbering() {
        auto w = openWindow();
        for (const char* code : {"1", "2", "3"})
            scan(*w, QString::fromLatin1(code));
        script->answers.push_back(UserInteraction::Answer::No);
        QTest::mouseClick(w->Button1, Qt::LeftButton);
        QCOMPARE(storedRows(checkFile()).size(), 3);
        script->answers.push_back(UserInteraction::Answer::Yes);
        QTest::mouseClick(w->Button1, Qt::LeftButton);
        QCOMPARE(script->shown.back().text, QStringLiteral("実行すると、すべてのデータが削除されます。"));
        QCOMPARE(script->shown.back().icon, UserInteraction::Icon::Warning);
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：0"));
        scan(*w, QStringLiteral("9"));
        QCOMPARE(storedRows(checkFile()), QStringList{QStringLiteral("1:9")});
    }

    void deletedNewestNumberIsNotReusedAndCountFollows() {
        auto w = openWindow();
        scan(*w, QStringLiteral("1"));
        scan(*w, QStringLiteral("2"));
        script->answers.push_back(UserInteraction::Answer::Yes);
        auto* del = w->DBNavigator1->findChild<QWidget*>(QStringLiteral("nbDelete"));
        QVERIFY(del);
        QTest::mouseClick(del, Qt::LeftButton);
        QCOMPARE(script->texts().last(), QStringLiteral("レコードを削除しますか?"));
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：1"));
        scan(*w, QStringLiteral("3"));
        QCOMPARE(storedRows(checkFile()), (QStringList{QStringLiteral("1:1"), QStringLiteral("3:3")}));
        QCOMPARE(w->XDBGrid1->rowCount(), 2);
        QCOMPARE(w->XDBGrid1->cellText(1, 0), QStringLiteral("3"));
    }

    void reopeningAndRestartingShowTheSameList() {
        {
            auto w = openWindow();
            scan(*w, QStringLiteral("11"));
            scan(*w, QStringLiteral("22"));
            w->close();
        }
        {
            auto w = openWindow();
            QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：2"));
        }
        folder->restartModule();
        auto w = openWindow();
        QCOMPARE(w->XDBGrid1->rowCount(), 2);
        QCOMPARE(w->XDBGrid1->cellText(1, 1), QStringLiteral("22"));
        QCOMPARE(w->Label7->text(), folder->path() + QStringLiteral("/chkData.db3"));
    }

    void unreadableCheckListKeepsTheCode() {
        QFile junk(checkFile());
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        auto w = openWindow();
        QVERIFY(!script->shown.empty());
        QCOMPARE(script->shown.front().kind, ScriptedInteraction::Shown::Error);
        scan(*w, QStringLiteral("42"));
        QCOMPARE(w->Edit1->text(), QStringLiteral("42"));
        QFile check(checkFile());
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray(4096, 'x'));
    }

    void excelButtonAppearsOnDoubleClickAndFits() {
        auto w = openWindow();
        QVERIFY(!w->Button2->isVisible());
        QTest::mouseDClick(w->Label6, Qt::LeftButton);
        QVERIFY(w->Button2->isVisible());
        QVERIFY(w->rect().contains(w->Button2->geometry()));
        QVERIFY(w->Button3->isVisible());
    }
};

QTEST_MAIN(CheckWindowTest)
#include "tst_check_window.moc"
