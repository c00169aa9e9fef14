// The scan field on the real check window: every suffix a barcode reader may be set to ends a
// code once, Tab keeps the window usable from the keyboard, and no input method gets between
// the reader and the field.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "ReaderKeys.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "gui/TBookchk.h"
#include "gui/TSetPathName.h"
#include "gui/XDBGrid.h"

#include <QDir>
#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QtTest>
#include <memory>

namespace {

// The question Qt's input method plugins ask the focus object before they take its keys.
bool imEnabledAtFocus() {
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QApplication::sendEvent(QGuiApplication::focusObject(), &query);
    return query.value(Qt::ImEnabled).toBool();
}

} // namespace

class ScanKeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<ScriptedInteraction> script;

    QString checkFile() const { return folder->file(QStringLiteral("chkData.db3")); }

private Q_SLOTS:
    void init() {
        folder = std::make_unique<DataFolder>();
        script = std::make_unique<ScriptedInteraction>();
        QDir().mkpath(folder->file(QStringLiteral("Varov")));
        const QString lib = folder->file(QStringLiteral("Varov/VelNdata.db3"));
        createLibraryDatabase(lib);
        addBooks(lib, 20);
    }
    void cleanup() {
        script.reset();
        folder.reset();
    }

    void everyReaderSuffixEndsEachCodeOnce_data() {
        QTest::addColumn<Suffix>("suffix");
        QTest::newRow("Enter") << Suffix::Enter;
        QTest::newRow("keypad Enter") << Suffix::KeypadEnter;
        QTest::newRow("line feed key") << Suffix::LineFeed;
        QTest::newRow("Ctrl+J") << Suffix::CtrlJ;
        QTest::newRow("CR LF") << Suffix::CrLf;
        QTest::newRow("Ctrl+M") << Suffix::CtrlM;
        QTest::newRow("Tab") << Suffix::Tab;
    }
    void everyReaderSuffixEndsEachCodeOnce() {
        QFETCH(Suffix, suffix);
        auto w = openCheckWindow();
        for (const char* code : {"12", "1-3", "007", "12"}) {
            typeCode(w->Edit1, QString::fromLatin1(code), suffix);
        }
        QCOMPARE(storedCheckList(checkFile()),
                 (QStringList{QStringLiteral("1:12"), QStringLiteral("2:13"), QStringLiteral("3:7"),
                              QStringLiteral("4:12")}));
        QVERIFY(script->shown.empty());
        QCOMPARE(w->Edit1->text(), QString());
        QCOMPARE(QApplication::focusWidget(), w->Edit1);
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：4"));
    }

    // Enter on nothing is an empty scan as always; a line feed on nothing (the LF of CR LF)
    // and a Tab on nothing are none.
    void onAnEmptyFieldOnlyEnterScans() {
        auto w = openCheckWindow();
        typeSuffix(w->Edit1, Suffix::LineFeed);
        typeSuffix(w->Edit1, Suffix::CtrlJ);
        QCOMPARE(storedCheckList(checkFile()), QStringList());
        typeSuffix(w->Edit1, Suffix::Enter);
        QCOMPARE(storedCheckList(checkFile()), QStringList{QStringLiteral("1:-")});
    }

    void tabMovesTheFocusOnlyFromAnEmptyField() {
        auto w = openCheckWindow();
        QCOMPARE(QApplication::focusWidget(), w->Edit1);
        QTest::keyClick(w->Edit1, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != w->Edit1);
        QVERIFY(w->XDBGrid1->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == w->XDBGrid1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), w->Edit1);
        QCOMPARE(storedCheckList(checkFile()), QStringList());

        QTest::keyClicks(w->Edit1, QStringLiteral("5"));
        QTest::keyClick(w->Edit1, Qt::Key_Tab);
        QCOMPARE(storedCheckList(checkFile()), QStringList{QStringLiteral("1:5")});
        QCOMPARE(QApplication::focusWidget(), w->Edit1);
    }

    // What an input method asks before it takes a field's keys; the data-path dialog's field
    // keeps its input method (a folder name may well be Japanese).
    void onlyTheScanFieldRefusesInputMethods() {
        auto w = openCheckWindow();
        QCOMPARE(QApplication::focusWidget(), w->Edit1);
        QVERIFY(!imEnabledAtFocus());
        QVERIFY(!w->Edit1->testAttribute(Qt::WA_InputMethodEnabled));
        QTest::keyClicks(w->Edit1, QStringLiteral("12"));
        QCOMPARE(w->Edit1->text(), QStringLiteral("12")); // still a field that takes keys

        TSetPathName dialog(w.get());
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.DBEdit1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), dialog.DBEdit1);
        QVERIFY(imEnabledAtFocus());
    }
};

QTEST_MAIN(ScanKeysTest)
#include "tst_scan_keys.moc"
