// The check window driven offscreen with real key events.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "gui/TBookchk.h"
#include "gui/XDBGrid.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

namespace {

const QString NotRegistered = QStringLiteral(
    "この図書【%"
    "1】は図書館ソフトに登録されていません。\r\nこの番号をメモして後で確認してください。");

} // namespace

class CheckWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<ScriptedInteraction> script;

    QString checkFile() const { return folder->file(QStringLiteral("chkData.db3")); }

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
        QTest::newRow("a known number")
            << QStringLiteral("12") << QString() << QStringLiteral("12");
        QTest::newRow("hyphens dropped")
            << QStringLiteral("1-23") << QString() << QStringLiteral("123");
        QTest::newRow("leading zeros") << QStringLiteral("007") << QString() << QStringLiteral("7");
        QTest::newRow("13-digit code keeps last nine")
            << QStringLiteral("9784003101018") << QStringLiteral("003101018")
            << QStringLiteral("3101018");
        QTest::newRow("full-width digits are no digits")
            << QStringLiteral("１２") << QStringLiteral("") << QStringLiteral("-");
        QTest::newRow("empty Enter") << QString() << QStringLiteral("") << QStringLiteral("-");
        QTest::newRow("unknown number")
            << QStringLiteral("500") << QStringLiteral("500") << QStringLiteral("500");
    }
    void scanKeepsLastNineAsciiDigits() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        makeLibrary(200);
        auto w = openCheckWindow();
        QVERIFY(w->LookupReady());
        typeScan(*w, typed);
        QCOMPARE(w->Edit1->text(), QString());
        if (shown.isNull())
            QVERIFY(script->shown.empty());
        else
            QCOMPARE(script->texts(), QStringList{NotRegistered.arg(shown)});
        QCOMPARE(storedCheckList(checkFile()), QStringList{QStringLiteral("1:") + stored});
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：1"));
    }

    void codeTypedIntoTheAlertIsRecordedNext() {
        makeLibrary(10);
        auto w = openCheckWindow();
        script->typeAhead.push_back(QStringLiteral("0003"));
        typeScan(*w, QStringLiteral("77"));
        QCOMPARE(script->texts(), QStringList{NotRegistered.arg(QStringLiteral("77"))});
        QCOMPARE(storedCheckList(checkFile()),
                 (QStringList{QStringLiteral("1:77"), QStringLiteral("2:3")}));
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：2"));
        QCOMPARE(w->Edit1->text(), QString());
    }

    void withoutLibraryEveryScanIsRecordedSilently() {
        auto w = openCheckWindow();
        QVERIFY(!w->LookupReady());
        typeScan(*w, QStringLiteral("123456"));
        typeScan(*w, QStringLiteral("x"));
        QVERIFY(script->shown.empty());
        QCOMPARE(storedCheckList(checkFile()),
                 (QStringList{QStringLiteral("1:123456"), QStringLiteral("2:-")}));
    }

    void libraryWithoutBookTableIsNotUsed() {
        QDir().mkpath(folder->file(QStringLiteral("Varov")));
        QFile junk(folder->file(QStringLiteral("Varov/VelNdata.db3")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("this is not a database");
        junk.close();
        auto w = openCheckWindow();
        QVERIFY(!w->LookupReady());
        typeScan(*w, QStringLiteral("5"));
        QVERIFY(script->shown.empty());
        QCOMPARE(storedCheckList(checkFile()).size(), 1);
    }

    void clearAllRestartsNumbering() {
        auto w = openCheckWindow();
        for (const char* code : {"1", "2", "3"})
            typeScan(*w, QString::fromLatin1(code));
        script->answers.push_back(UserInteraction::Answer::No);
        QTest::mouseClick(w->Button1, Qt::LeftButton);
        QCOMPARE(storedCheckList(checkFile()).size(), 3);
        script->answers.push_back(UserInteraction::Answer::Yes);
        QTest::mouseClick(w->Button1, Qt::LeftButton);
        QCOMPARE(script->shown.back().text,
                 QStringLiteral("実行すると、すべてのデータが削除されます。"));
        QCOMPARE(script->shown.back().icon, UserInteraction::Icon::Warning);
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：0"));
        typeScan(*w, QStringLiteral("9"));
        QCOMPARE(storedCheckList(checkFile()), QStringList{QStringLiteral("1:9")});
    }

    void deletedNewestNumberIsNotReusedAndCountFollows() {
        auto w = openCheckWindow();
        typeScan(*w, QStringLiteral("1"));
        typeScan(*w, QStringLiteral("2"));
        script->answers.push_back(UserInteraction::Answer::Yes);
        auto* del = w->DBNavigator1->findChild<QWidget*>(QStringLiteral("nbDelete"));
        QVERIFY(del);
        QTest::mouseClick(del, Qt::LeftButton);
        QCOMPARE(script->texts().last(), QStringLiteral("レコードを削除しますか?"));
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：1"));
        typeScan(*w, QStringLiteral("3"));
        QCOMPARE(storedCheckList(checkFile()),
                 (QStringList{QStringLiteral("1:1"), QStringLiteral("3:3")}));
        QCOMPARE(w->XDBGrid1->rowCount(), 2);
        QCOMPARE(w->XDBGrid1->cellText(1, 0), QStringLiteral("3"));
    }

    void reopeningAndRestartingShowTheSameList() {
        {
            auto w = openCheckWindow();
            typeScan(*w, QStringLiteral("11"));
            typeScan(*w, QStringLiteral("22"));
            w->close();
        }
        {
            auto w = openCheckWindow();
            QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：2"));
        }
        folder->restartModule();
        auto w = openCheckWindow();
        QCOMPARE(w->XDBGrid1->rowCount(), 2);
        QCOMPARE(w->XDBGrid1->cellText(1, 1), QStringLiteral("22"));
        QCOMPARE(w->Label7->text(), folder->path() + QStringLiteral("/chkData.db3"));
    }

    void unreadableCheckListKeepsTheCode() {
        QFile junk(checkFile());
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        auto w = openCheckWindow();
        QVERIFY(!script->shown.empty());
        QCOMPARE(script->shown.front().kind, ScriptedInteraction::Shown::Error);
        typeScan(*w, QStringLiteral("42"));
        QCOMPARE(w->Edit1->text(), QStringLiteral("42"));
        QFile check(checkFile());
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray(4096, 'x'));
    }

    void excelButtonAppearsOnDoubleClickAndFits() {
        auto w = openCheckWindow();
        QVERIFY(!w->Button2->isVisible());
        QTest::mouseDClick(w->Label6, Qt::LeftButton);
        QVERIFY(w->Button2->isVisible());
        QVERIFY(w->rect().contains(w->Button2->geometry()));
        QVERIFY(w->Button3->isVisible());
    }
};

QTEST_MAIN(CheckWindowTest)
#include "tst_check_window.moc"
