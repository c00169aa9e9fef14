// The check window driven offscreen with real key events.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "RecordingSound.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "data/AppSettings.h"
#include "data/TDM.h"
#include "gui/LibraryLine.h"
#include "gui/ScanFeedback.h"
#include "gui/ShelfNotesView.h"
#include "gui/TBookchk.h"
#include "gui/XDBGrid.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {

// The two literals are joined by the compiler, so the placeholder reads %1. arg() puts the digits
// kept from the scan between the brackets, and an empty string leaves the brackets empty.
const QString NotRegistered = QStringLiteral(
    "この図書【%"
    "1】は図書館ソフトに登録されていません。\r\nこの番号をメモして後で確認してください。");

} // namespace

// Runs the check window against a temporary data folder and checks what a scan leaves behind in
// the widgets, in the boxes and in the check list file. A test prepares its library first, opens
// the window with openCheckWindow, types codes with typeScan and then reads the stored rows back
// with storedCheckList. Boxes are answered and recorded by the shared ScriptedInteraction, so an
// answer has to be queued before the click that raises its question. The folder and the script are
// made anew for each test and each data row, while the window is a local of the test and is gone
// before cleanup runs.
class CheckWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DataFolder> folder;
    // Holds the queued answers and records the boxes that were shown. An empty record proves that
    // a scan went through without interrupting the user.
    std::unique_ptr<ScriptedInteraction> script;

    // Built from the current folder on each call, so it may be used only between init and cleanup.
    QString checkFile() const { return folder->file(QStringLiteral("chkData.db3")); }

    // Call this before openCheckWindow: the tests expect LookupReady and the progress line to
    // reflect the library from the start.
    void makeLibrary(int books) {
        QDir().mkpath(folder->file(QStringLiteral("Varov")));
        // The family names the file with a capital D; the window asks for "VelNdata.db3".
        const QString lib = folder->file(QStringLiteral("Varov/VelNData.db3"));
        createLibraryDatabase(lib);
        addBooks(lib, books);
    }

    // A window on a library of ten books, shelved in number order.
    std::unique_ptr<TBookchk> openShelvedLibrary() {
        makeLibrary(10);
        Connection lib(QStringLiteral("lib"));
        lib.setDatabase(folder->file(QStringLiteral("Varov/VelNData.db3")));
        // SQL's || joins text, so the books get 913-ア-1 to 913-ア-10. The tests built on this scan
        // only 1 to 8, which sort the same way as text and as numbers; as plain text, 913-ア-10
        // would come before 913-ア-2.
        lib.execute(QStringLiteral("UPDATE BOOK SET seikyu = '913-ア-' || BOOK_ID"));
        // The connection is closed before the window opens the same file.
        lib.close();
        return openCheckWindow();
    }

private Q_SLOTS:
    // QtTest calls this before each test function, and again for each row of a data-driven one.
    void init() {
        folder = std::make_unique<DataFolder>();
        script = std::make_unique<ScriptedInteraction>();
    }
    // Runs after a failed test too, because QVERIFY and QCOMPARE only return from the test
    // function. The script goes first, the reverse of the order in init.
    void cleanup() {
        script.reset();
        folder.reset();
    }

    // QtTest calls _data functions before init, so folder and script must not be touched here. In
    // the "shown" column a null string means that no box may appear, while an empty but non-null
    // one means a box with nothing between its brackets.
    void scanKeepsLastNineAsciiDigits_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown"); // between the brackets of the box
        QTest::addColumn<QString>("stored");
        QTest::newRow("a known number")
            << QStringLiteral("12") << QString() << QStringLiteral("12");
        QTest::newRow("hyphens dropped")
            << QStringLiteral("1-23") << QString() << QStringLiteral("123");
        QTest::newRow("leading zeros") << QStringLiteral("007") << QString() << QStringLiteral("7");
        // The last nine of the 13 digits are 003101018. The box shows them with their zeros, but
        // the list stores the number 3101018.
        QTest::newRow("13-digit code keeps last nine")
            << QStringLiteral("1234003101018") << QStringLiteral("003101018")
            << QStringLiteral("3101018");
        // Nothing is left once the non-ASCII digits are dropped, so the row is stored as "-" and
        // the box has empty brackets.
        QTest::newRow("full-width digits are no digits")
            << QStringLiteral("１２") << QStringLiteral("") << QStringLiteral("-");
        // Enter on an empty field still adds a row, stored like a code without digits.
        QTest::newRow("empty Enter") << QString() << QStringLiteral("") << QStringLiteral("-");
        QTest::newRow("unknown number")
            << QStringLiteral("500") << QStringLiteral("500") << QStringLiteral("500");
    }
    void scanKeepsLastNineAsciiDigits() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        // With 200 books, 12, 123 and 7 are registered, while 500 and 3101018 are not.
        makeLibrary(200);
        auto w = openCheckWindow();
        QVERIFY(w->LookupReady());
        typeScan(*w, typed);
        QCOMPARE(w->Edit1->text(), QString());
        // isNull, not isEmpty: the rows with empty brackets would otherwise be taken for rows
        // without a box.
        if (shown.isNull())
            QVERIFY(script->shown.empty());
        else
            QCOMPARE(script->texts(), QStringList{NotRegistered.arg(shown)});
        // An entry reads "sequence number:code". A scan that raised the box is stored as well, so
        // the list has one row in each case.
        QCOMPARE(storedCheckList(checkFile()), QStringList{QStringLiteral("1:") + stored});
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：1"));
    }

    void codeTypedIntoTheAlertIsRecordedNext() {
        makeLibrary(10);
        auto w = openCheckWindow();
        // Queued before the scan, so that it arrives while the box for 77 is open, as a scanner
        // that does not wait would send it.
        script->typeAhead.push_back(QStringLiteral("0003"));
        typeScan(*w, QStringLiteral("77"));
        QCOMPARE(script->texts(), QStringList{NotRegistered.arg(QStringLiteral("77"))});
        // The text typed into the box becomes a scan of its own: 0003 is stored as 3 in row 2.
        // Book 3 is registered, so no second box follows.
        QCOMPARE(storedCheckList(checkFile()),
                 (QStringList{QStringLiteral("1:77"), QStringLiteral("2:3")}));
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：2"));
        QCOMPARE(w->Edit1->text(), QString());
    }

    void withoutLibraryEveryScanIsRecordedSilently() {
        auto w = openCheckWindow();
        QVERIFY(!w->LookupReady());
        typeScan(*w, QStringLiteral("123456"));
        // Without a library even a code with no digits raises no box; it is only stored as "-".
        typeScan(*w, QStringLiteral("x"));
        QVERIFY(script->shown.empty());
        QCOMPARE(storedCheckList(checkFile()),
                 (QStringList{QStringLiteral("1:123456"), QStringLiteral("2:-")}));
    }

    void libraryWithoutBookTableIsNotUsed() {
        QDir().mkpath(folder->file(QStringLiteral("Varov")));
        // Spelled with the small d that the window asks for, so the file is found and has to be
        // rejected for its content.
        QFile junk(folder->file(QStringLiteral("Varov/VelNdata.db3")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("this is not a database");
        junk.close();
        auto w = openCheckWindow();
        QVERIFY(!w->LookupReady());
        typeScan(*w, QStringLiteral("5"));
        QVERIFY(script->shown.empty());
        // A library that cannot be used must not stop the scanning: the row is still written.
        QCOMPARE(storedCheckList(checkFile()).size(), 1);
    }

    void clearAllRestartsNumbering() {
        auto w = openCheckWindow();
        for (const char* code : {"1", "2", "3"})
            typeScan(*w, QString::fromLatin1(code));
        // The first click is answered No and must leave all three rows; only the second one clears
        // the list.
        script->answers.push_back(UserInteraction::Answer::No);
        QTest::mouseClick(w->Button1, Qt::LeftButton);
        QCOMPARE(storedCheckList(checkFile()).size(), 3);
        script->answers.push_back(UserInteraction::Answer::Yes);
        QTest::mouseClick(w->Button1, Qt::LeftButton);
        // back() is the question of the second click. It names the number of rows about to be
        // lost, here 3.
        QVERIFY(script->shown.back().text.startsWith(
            QStringLiteral("3 件の点検データをすべて削除します。")));
        QVERIFY(script->shown.back().destructive);
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：0"));
        typeScan(*w, QStringLiteral("9"));
        // Clearing everything starts the numbering at 1 again, unlike deleting a single row, after
        // which a number is not given out twice.
        QCOMPARE(storedCheckList(checkFile()), QStringList{QStringLiteral("1:9")});
    }

    void deletedNewestNumberIsNotReusedAndCountFollows() {
        auto w = openCheckWindow();
        typeScan(*w, QStringLiteral("1"));
        typeScan(*w, QStringLiteral("2"));
        script->answers.push_back(UserInteraction::Answer::Yes);
        // The navigator's buttons are reached by object name, so renaming nbDelete breaks this
        // lookup.
        auto* del = w->DBNavigator1->findChild<QWidget*>(QStringLiteral("nbDelete"));
        QVERIFY(del);
        QTest::mouseClick(del, Qt::LeftButton);
        // The newest row is the current one after a scan, so the delete applies to number 2
        // without selecting it first.
        QCOMPARE(script->texts().last(), QStringLiteral("連番 2（Book_ID 2）を削除しますか？"));
        QVERIFY(script->shown.back().destructive);
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：1"));
        typeScan(*w, QStringLiteral("3"));
        // Number 2 stays unused: the list goes from 1 to 3. Giving it out again would let one
        // number stand for two different scans.
        QCOMPARE(storedCheckList(checkFile()),
                 (QStringList{QStringLiteral("1:1"), QStringLiteral("3:3")}));
        QCOMPARE(w->XDBGrid1->rowCount(), 2);
        // Row and column count from 0. Column 0 holds the sequence number and column 1 the code,
        // with the newest scan in the last row.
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
        // The two windows above live in their own blocks, so both are destroyed before the module
        // restarts. The rows read afterwards can only come from the file.
        folder->restartModule();
        auto w = openCheckWindow();
        QCOMPARE(w->XDBGrid1->rowCount(), 2);
        QCOMPARE(w->XDBGrid1->cellText(1, 1), QStringLiteral("22"));
        QCOMPARE(w->Label7->text(), folder->path() + QStringLiteral("/chkData.db3"));
    }

    void unreadableCheckListKeepsTheCode() {
        QFile junk(checkFile());
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // 4096 bytes that form no database, so opening the list has to fail although the file
        // exists.
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        auto w = openCheckWindow();
        QVERIFY(!script->shown.empty());
        QCOMPARE(script->shown.front().kind, ScriptedInteraction::Shown::Error);
        typeScan(*w, QStringLiteral("42"));
        // The code stays in the field because it could not be stored; emptying the field would
        // lose the scan without a trace.
        QCOMPARE(w->Edit1->text(), QStringLiteral("42"));
        QFile check(checkFile());
        QVERIFY(check.open(QIODevice::ReadOnly));
        // The damaged file must keep its bytes: it is neither repaired nor replaced by a new list.
        QCOMPARE(check.readAll(), QByteArray(4096, 'x'));
    }

    // The feedback beside the scan field and the progress line follow every scan, the grid
    // colours unknown numbers and repeats, and a delete updates the progress.
    void scanFeedbackShowsTheBookRepeatsAndProgress() {
        makeLibrary(10);
        // 300 wide characters cannot fit the label. The last character lies outside the basic
        // plane and takes two UTF-16 units, so the whole title has 302.
        const QString longTitle = QString(300, QChar(0x9577)) + QStringLiteral("𠮷");
        Connection lib(QStringLiteral("lib"));
        lib.setDatabase(folder->file(QStringLiteral("Varov/VelNData.db3")));
        // One call carries two statements: book 3 gets an author and a call number, book 4 the
        // long title.
        lib.execute(QStringLiteral("UPDATE BOOK SET cyosya1 = '夏目漱石', seikyu = '913.6' "
                                   "WHERE BOOK_ID = 3; UPDATE BOOK SET syomei2 = '%1' WHERE "
                                   "BOOK_ID = 4")
                        .arg(longTitle));
        lib.close();
        auto w = openCheckWindow();
        RecordingSound sounds;
        ScanFeedback& feedback = *w->Feedback;
        // The total comes from the ten books of the library, and the line is filled before the
        // first scan.
        QCOMPARE(w->Progress->text(), QStringLiteral("点検済み 0 / 10 冊（0.0%）"));

        typeScan(*w, QStringLiteral("3"));
        QCOMPARE(feedback.statusText(), QStringLiteral("No.3"));
        QCOMPARE(feedback.titleText(), QStringLiteral("サンプル図書 3"));
        QCOMPARE(feedback.detailText(), QStringLiteral("請求記号 913.6　夏目漱石"));
        QCOMPARE(feedback.tone(), ScanFeedback::Tone::Known);
        QCOMPARE(w->Progress->text(), QStringLiteral("点検済み 1 / 10 冊（10.0%）"));
        QVERIFY(sounds.played.empty());

        typeScan(*w, QStringLiteral("3"));
        // The status gives the count of this scan, 2, and the sequence number of the first one, 1.
        QCOMPARE(feedback.statusText(), QStringLiteral("No.3　2回目（最初は連番 1）"));
        QCOMPARE(feedback.tone(), ScanFeedback::Tone::Repeat);
        // Progress counts different books, not rows, so the second scan of 3 leaves it at 1 of 10.
        QCOMPARE(w->Progress->text(), QStringLiteral("点検済み 1 / 10 冊（10.0%）"));
        QVERIFY(script->shown.empty()); // no box for a repeat, but its own sound
        QCOMPARE(sounds.played, std::vector<SoundEvent>{SoundEvent::Repeat});

        typeScan(*w, QStringLiteral("4"));
        auto* title = feedback.findChild<QLabel*>(QStringLiteral("FeedbackTitle"));
        QVERIFY(title);
        QCOMPARE(feedback.titleText(), longTitle);
        // Only the label's text is shortened, to fit its width. titleText() and the tool tip keep
        // the whole title.
        QVERIFY(title->text().endsWith(u'…'));
        QVERIFY(title->fontMetrics().horizontalAdvance(title->text()) <= title->width());
        QCOMPARE(title->toolTip(), longTitle);

        typeScan(*w, QStringLiteral("77"));
        QCOMPARE(feedback.tone(), ScanFeedback::Tone::Problem);
        // The last nine digits are 000000005, so this barcode is stored as book 5, which exists.
        // The box therefore has to come from the shape of the whole code and not from a failed
        // lookup.
        typeScan(*w, QStringLiteral("9784000000005"));
        QCOMPARE(script->texts().size(), 2);
        QVERIFY(script->texts().last().startsWith(QStringLiteral("ISBNのバーコード")));
        QCOMPARE(feedback.titleText(), QStringLiteral("ISBNのバーコードです"));
        // Books 3, 4 and 5 count. The repeat of 3 and the unregistered 77 do not.
        QCOMPARE(w->Progress->text(), QStringLiteral("点検済み 3 / 10 冊（30.0%）"));

        const QColor repeat = ScanFeedback::background(ScanFeedback::Tone::Repeat);
        const QColor problem = ScanFeedback::background(ScanFeedback::Tone::Problem);
        // The rows are 3, 3 again, 4, 77 and 5. An invalid QColor means no colour of its own, and
        // the last row has none because 5 is a registered number.
        const QList<QColor> rows = {QColor(), repeat, QColor(), problem, QColor()};
        for (int row = 0; row < rows.size(); ++row)
            QCOMPARE(w->XDBGrid1->rowColor(row), rows[row]);

        // Deleting the only scan of 5 (the last row) through the navigator.
        script->answers.push_back(UserInteraction::Answer::Yes);
        QTest::mouseClick(w->DBNavigator1->findChild<QToolButton*>(QStringLiteral("nbDelete")),
                          Qt::LeftButton);
        QCOMPARE(w->Progress->text(), QStringLiteral("点検済み 2 / 10 冊（20.0%）"));

        // A repeat that brings the box is heard through the box's warning only.
        typeScan(*w, QStringLiteral("77"));
        // This is the second scan of 77, yet the tone stays Problem: an unregistered number
        // outranks a repeat. The recorded sounds still hold only the one from book 3.
        QCOMPARE(feedback.tone(), ScanFeedback::Tone::Problem);
        QCOMPARE(sounds.played, std::vector<SoundEvent>{SoundEvent::Repeat});
    }

    // A book scanned out of call-number order is noted beside the scan field with a colour and
    // a sound of its own and no box, so the scanner goes on; shelf.check turns the note off.
    void aBookOutOfShelfOrderIsNotedWithoutABox_data() {
        // An empty setting means that nothing is written, so the first row tests the default.
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("noted");
        QTest::newRow("on by default") << QString() << true;
        QTest::newRow("turned off") << QStringLiteral("off") << false;
    }
    void aBookOutOfShelfOrderIsNotedWithoutABox() {
        QFETCH(QString, setting);
        QFETCH(bool, noted);
        auto w = openShelvedLibrary();
        if (!setting.isEmpty())
            DM->settings().setValue(AppSettings::ShelfCheck, setting);
        RecordingSound sounds;
        // Book 2 is left out, which gives the window a run in shelf order to measure the next scan
        // against.
        for (const char* n : {"1", "3", "4", "5", "6", "7", "8"})
            typeScan(*w, QString::fromLatin1(n));
        QCOMPARE(w->Feedback->tone(), ScanFeedback::Tone::Known);
        typeScan(*w, QStringLiteral("2")); // belongs between 1 and 3
        QVERIFY(script->shown.empty());
        QCOMPARE(w->Edit1->text(), QString());
        if (noted) {
            QCOMPARE(w->Feedback->tone(), ScanFeedback::Tone::Shelf);
            QCOMPARE(w->Feedback->statusText(), QStringLiteral("No.2"));
            // The note names the neighbours by call number: book 2 belongs between those of books
            // 1 and 3.
            QCOMPARE(w->Feedback->detailText(),
                     QStringLiteral("配架違い：913-ア-1 と 913-ア-3 の間の本です"));
            QCOMPARE(w->ShelfNotes->lines().size(), 1);
            QCOMPARE(sounds.played, std::vector<SoundEvent>{SoundEvent::Shelf});
        } else {
            QCOMPARE(w->Feedback->tone(), ScanFeedback::Tone::Known);
            QVERIFY(sounds.played.empty());
        }
    }

    // A scan reads the shelf setting from memory: written by another program, it counts once
    // the window is activated again.
    void aShelfSettingWrittenElsewhereCountsFromTheNextActivation() {
        auto w = openShelvedLibrary();
        for (const char* n : {"1", "3", "4", "5", "6", "7", "8"})
            typeScan(*w, QString::fromLatin1(n));
        Connection other(QStringLiteral("otherProgram"));
        // The file name is appended directly, so dataFolder() has to end with a separator.
        other.setDatabase(DM->dataFolder() + QStringLiteral("HM.db3"));
        // Plain SQL, as another program writes it: nothing in this process hears of it.
        other.execute(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS AppSettings(Name TEXT PRIMARY KEY, Value TEXT)"));
        other.execute(QStringLiteral(
            "INSERT OR REPLACE INTO AppSettings(Name, Value) VALUES('shelf.check', 'off')"));
        other.close();
        // Called directly in place of a real activation. Without it the window would still use the
        // value in memory, and book 2 would get the shelf note.
        w->FormActivate();
        typeScan(*w, QStringLiteral("2")); // out of order, but the check is off now
        QCOMPARE(w->Feedback->tone(), ScanFeedback::Tone::Known);
    }

    void withoutLibraryOnlyTheNumberShows() {
        auto w = openCheckWindow();
        typeScan(*w, QStringLiteral("123"));
        QCOMPARE(w->Feedback->statusText(), QStringLiteral("No.123"));
        QCOMPARE(w->Feedback->titleText(), QString());
        QCOMPARE(w->Feedback->detailText(), QString());
        QCOMPARE(w->Progress->text(), QString());
        typeScan(*w, QStringLiteral("123"));
        QCOMPARE(w->Feedback->tone(), ScanFeedback::Tone::Repeat);
        // Row 0 is the first scan. Without a library it cannot be called unknown, so it stays
        // uncoloured.
        QCOMPARE(w->XDBGrid1->rowColor(0), QColor());
    }

    // The new areas take free space only: the feedback between the scan field and the CSV
    // buttons, the shelf notes right of the buttons, the progress line in the top panel; every
    // other control keeps its place. A larger window gives them, and the grid, the room.
    void feedbackAndProgressLieInFreeSpace() {
        makeLibrary(1);
        auto w = openCheckWindow();
        typeScan(*w, QStringLiteral("1"));
        QVERIFY(QRect(260, 190, w->width() - 260, 86).contains(w->Feedback->geometry()));
        // The size the window opens with is also its smallest, as the last resize of this test
        // proves.
        const QSize smallest = w->size();
        for (const QSize size : {smallest, smallest + QSize(280, 100)}) {
            w->resize(size);
            QCOMPARE(w->size(), size);
            QCOMPARE(w->Feedback->width(), size.width() - 268);
            // The grid takes all the extra height: 377 pixels at first, 477 when the window is 100
            // higher.
            QCOMPARE(w->XDBGrid1->height(), 377 + size.height() - smallest.height());
            // QRect::bottom() is the last row inside the rectangle, so height - 7 leaves six free
            // rows below the line.
            QCOMPARE(w->Library->geometry().bottom(), size.height() - 7);
            const QWidget* added[] = {w->Feedback, w->ShelfNotes, w->Progress, w->Library};
            for (const QWidget* a : added) {
                // The added areas have different parents, so they are mapped to window coordinates
                // before being compared.
                const QRect area(a->mapTo(w.get(), QPoint(0, 0)), a->size());
                QVERIFY(w->rect().contains(area));
                for (const QWidget* other : w->findChildren<QWidget*>()) {
                    // Left out are the area itself, its own children and ancestors, which overlap
                    // it by nature, the inner parts of the grid and the navigator, hidden widgets
                    // and separate windows.
                    if (other == a || a->isAncestorOf(other) || other->isAncestorOf(a) ||
                        other->parentWidget() == w->XDBGrid1 ||
                        other->parentWidget() == w->DBNavigator1 || !other->isVisible() ||
                        other->isWindow())
                        continue;
                    const QRect rect(other->mapTo(w.get(), QPoint(0, 0)), other->size());
                    QVERIFY2(!area.intersects(rect), qPrintable(other->objectName()));
                }
            }
        }
        // Asks for less than the minimum in both directions; the window has to stop at its
        // smallest size.
        w->resize(smallest - QSize(100, 100)); // no smaller than its controls need
        QCOMPARE(w->size(), smallest);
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

// QTEST_MAIN supplies main() and the application object. The moc file included after it is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(CheckWindowTest)
#include "tst_check_window.moc"
