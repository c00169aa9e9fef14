// The check list without a window: the scan rule and the library check, the "not registered"
// alert and the codes typed into it, a row that cannot be recorded, the counts, and the CSV
// exchange through the dialogs.
#include "DataFolder.h"
#include "FileBytes.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "check/CheckList.h"
#include "check/LocalListStore.h"
#include "data/DbError.h"
#include "util/TextRoutines.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/resource.h>

namespace {

using Answer = UserInteraction::Answer;
using Check = ScanOutcome::Check;

QString notRegistered(const QString& digits) {
    return QStringLiteral("この図書【%1】は図書館ソフトに登録されていません。\r\n"
                          "この番号をメモして後で確認してください。")
        .arg(digits);
}

// An outcome as one line, so a run of scans compares at once:
// "77 unknown #1=77", "0003 known (alert) #3=3", "666 unknown failed, keeps 5".
QString describe(const ScanOutcome& o) {
    static const char* const checks[] = {"known", "unknown", "unchecked"};
    QString s = o.typed + u' ' + QString::fromLatin1(checks[int(o.check)]);
    if (o.fromAlert)
        s += QStringLiteral(" (alert)");
    if (!o.recorded)
        return s + QStringLiteral(" failed, keeps ") + o.keep;
    return s + QStringLiteral(" #%1=%2").arg(o.SNo).arg(o.Book_ID ? QString::number(*o.Book_ID)
                                                                  : QStringLiteral("-"));
}

// A full disk for this process: files cannot grow beyond `bytes` while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        const rlimit limit{bytes, previous_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

struct CheckListCore : ::testing::Test {
    DataFolder folder;
    ScriptedInteraction script;
    std::unique_ptr<CheckList> list;
    std::vector<ScanOutcome> heard;

    void SetUp() override {
        DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
    }

    QString libraryFile() const { return folder.file(QStringLiteral("Varov/VelNData.db3")); }
    // The family names the file with a capital D; the list asks for "VelNdata.db3".
    void makeLibrary(int books) {
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        createLibraryDatabase(libraryFile());
        addBooks(libraryFile(), books);
    }
    // Runs `sql` on the library file, which it creates when missing.
    void onLibrary(const QString& sql) {
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        Connection c(QStringLiteral("library"), QStringLiteral("SQLite"),
                     {QStringLiteral("SQLite.ForceCreateDatabase=True")});
        c.setDatabase(libraryFile());
        c.execute(sql);
    }
    void openList() {
        list = std::make_unique<CheckList>(*DM);
        QObject::connect(list.get(), &CheckList::scanRecorded,
                         [this](const ScanOutcome& o) { heard.push_back(o); });
        list->open();
    }
    // Scans as the check window does: the alert a scan calls for is shown once it returns, and
    // a code typed into it is the next scan. The last outcome.
    ScanOutcome scan(const QString& typed) {
        QString code = typed;
        bool fromAlert = false;
        while (true) {
            const ScanOutcome o = list->scan(code, fromAlert);
            if (!o.recorded || o.alert.isEmpty())
                return o;
            code = ui().alertCapturingTypeAhead(o.alert);
            if (code.isEmpty())
                return o;
            fromAlert = true;
        }
    }
    QStringList stored() const {
        return storedCheckList(folder.file(QStringLiteral("chkData.db3")));
    }
    LocalListStore& store() const { return *static_cast<LocalListStore*>(list->store()); }
    // The list file's connection, as the check list keeps it.
    Connection& listDb() const { return store().connection(); }
    // Scans `typed` into an emptied list; what the listeners heard of it.
    const ScanOutcome& scanIntoEmptyList(const QString& typed) {
        list->clear();
        restart();
        scan(typed);
        EXPECT_EQ(heard.size(), 1u);
        return heard.at(0);
    }
    QStringList heardLines() const {
        QStringList lines;
        for (const ScanOutcome& o : heard)
            lines << describe(o);
        return lines;
    }
    // The database refuses book number 666, as a failing disk or a lock would refuse any.
    void refuse666() {
        listDb().execute(
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON chkTBL WHEN NEW.Book_ID = 666 "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    void restart() {
        heard.clear();
        script.clear();
    }
};

// ---- the scan rule and the library check ----

TEST_F(CheckListCore, ScanKeepsTheLastNineAsciiDigitsAndChecksTheLibrary) {
    struct Case {
        const char* name;
        QString typed;
        QString digits; // as the alert shows them
        std::optional<qint64> stored;
        Check check;
    };
    const Case cases[] = {
        {"a known number", QStringLiteral("12"), QStringLiteral("12"), 12, Check::Known},
        {"hyphens dropped", QStringLiteral("1-23"), QStringLiteral("123"), 123, Check::Known},
        {"leading zeros", QStringLiteral("007"), QStringLiteral("007"), 7, Check::Known},
        {"13 digits keep the last nine", QStringLiteral("1234003101018"),
         QStringLiteral("003101018"), 3101018, Check::Unknown},
        {"full-width digits are no digits", QStringLiteral("１２"), QString(), std::nullopt,
         Check::Unknown},
        {"empty Enter", QString(), QString(), std::nullopt, Check::Unknown},
        {"unknown number", QStringLiteral("500"), QStringLiteral("500"), 500, Check::Unknown},
    };
    makeLibrary(200);
    openList();
    ASSERT_TRUE(list->lookupReady());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanOutcome& o = scanIntoEmptyList(c.typed);
        EXPECT_EQ(o.typed, c.typed);
        EXPECT_FALSE(o.fromAlert);
        EXPECT_EQ(o.digits, c.digits);
        EXPECT_EQ(o.Book_ID, c.stored);
        EXPECT_EQ(o.check, c.check);
        EXPECT_TRUE(o.recorded);
        EXPECT_EQ(o.SNo, 1);
        EXPECT_EQ(o.count, 1);
        EXPECT_EQ(script.texts(),
                  c.check == Check::Unknown ? QStringList{notRegistered(c.digits)} : QStringList());
        if (!script.shown.empty()) {
            EXPECT_EQ(script.shown[0].kind, ScriptedInteraction::Shown::Alert);
        }
        EXPECT_EQ(stored(),
                  QStringList{QStringLiteral("1:") +
                              (c.stored ? QString::number(*c.stored) : QStringLiteral("-"))});
        EXPECT_EQ(list->count(), 1);
    }
}

// Codes scanned into the alert box are recorded next, in order, each committed before its
// listeners hear of it.
TEST_F(CheckListCore, CodesTypedIntoTheAlertAreTheNextScans) {
    makeLibrary(10);
    openList();
    QList<qsizetype> committedWhenHeard;
    QObject::connect(list.get(), &CheckList::scanRecorded,
                     [&](const ScanOutcome&) { committedWhenHeard << stored().size(); });
    script.typeAhead = {QStringLiteral("88"), QStringLiteral("0003")};
    scan(QStringLiteral("77"));
    EXPECT_EQ(heardLines(), (QStringList{QStringLiteral("77 unknown #1=77"),
                                         QStringLiteral("88 unknown (alert) #2=88"),
                                         QStringLiteral("0003 known (alert) #3=3")}));
    EXPECT_EQ(script.texts(), (QStringList{notRegistered(QStringLiteral("77")),
                                           notRegistered(QStringLiteral("88"))}));
    EXPECT_EQ(committedWhenHeard, (QList<qsizetype>{1, 2, 3}));
    EXPECT_EQ(stored(),
              (QStringList{QStringLiteral("1:77"), QStringLiteral("2:88"), QStringLiteral("3:3")}));
}

// Without a usable library every scan is recorded, unchecked and without a box; a library put
// in place is used from the next opening on.
TEST_F(CheckListCore, WithoutALibraryScansAreRecordedUnchecked) {
    openList();
    EXPECT_FALSE(list->lookupReady());
    scan(QStringLiteral("123456"));

    QDir().mkpath(folder.file(QStringLiteral("Varov")));
    writeBytes(libraryFile(), "this is not a database");
    list->open();
    EXPECT_FALSE(list->lookupReady());
    scan(QStringLiteral("x"));
    EXPECT_TRUE(script.shown.empty());
    EXPECT_EQ(heardLines(), (QStringList{QStringLiteral("123456 unchecked #1=123456"),
                                         QStringLiteral("x unchecked #2=-")}));

    QFile::remove(libraryFile());
    makeLibrary(10);
    list->open();
    EXPECT_TRUE(list->lookupReady());
    scan(QStringLiteral("5"));
    EXPECT_EQ(describe(heard.back()), QStringLiteral("5 known #3=5"));
}

// A row the database refuses: the error is heard, nothing is stored, no alert comes, and the
// code that waits for the next Enter is the refused one.
TEST_F(CheckListCore, ARowThatCannotBeRecordedKeepsItsCode) {
    struct Case {
        const char* name;
        QString typed;
        QString typeAhead;
        QStringList heard;
    } const cases[] = {
        {"refused scan",
         QStringLiteral("6-66"),
         QString(),
         {QStringLiteral("6-66 unknown failed, keeps 6-66")}},
        {"refused code typed into the alert",
         QStringLiteral("77"),
         QStringLiteral("666"),
         {QStringLiteral("77 unknown #1=77"),
          QStringLiteral("666 unknown (alert) failed, keeps 666")}},
        {"refused scan of an unknown number: no alert",
         QStringLiteral("666"),
         QStringLiteral("5"),
         {QStringLiteral("666 unknown failed, keeps 666")}},
    };
    makeLibrary(10);
    openList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->clear(); // drops the trigger with the table
        refuse666();
        restart();
        if (!c.typeAhead.isEmpty())
            script.typeAhead = {c.typeAhead};
        const ScanOutcome o = scan(c.typed);
        EXPECT_FALSE(o.recorded);
        EXPECT_TRUE(o.error.contains(QStringLiteral("refused"))) << o.error.toStdString();
        EXPECT_TRUE(o.alert.isEmpty());
        EXPECT_EQ(heardLines(), c.heard);
        EXPECT_FALSE(listDb().inTransaction());
        EXPECT_EQ(list->count(), int(c.heard.size()) - 1);
        EXPECT_EQ(int(stored().size()), list->count());
    }
    // The list goes on after a refused row.
    scan(QStringLiteral("5"));
    EXPECT_EQ(describe(heard.back()), QStringLiteral("5 known #1=5"));
}

// ---- what a scan tells: ISBN barcodes, repeats, progress, marks, the book ----

QString isbnBox(const QString& typed, const QString& lastLine) {
    return QStringLiteral("ISBNのバーコード（%1）が読み込まれました。\r\n"
                          "図書館のラベルのバーコードを読み込んでください。\r\n")
               .arg(typed) +
           lastLine;
}

QString isbnOfKnownBook(const QString& typed, const QString& digits, const QString& title) {
    return isbnBox(typed, QStringLiteral("番号【%1】の図書「%2」として記録します。"
                                         "違う図書なら、後でその行を削除してください。")
                              .arg(digits, title));
}

// A code of 13 digits from 978 or 979 is a book's ISBN: recorded by its last nine digits like
// any scan, but always with the alert, also when those digits are a known number.
TEST_F(CheckListCore, IsbnBarcodesAlwaysRaiseTheAlert) {
    struct Case {
        const char* name;
        QString typed;
        bool isbn;
        QString box; // empty: none
        qint64 stored;
        Check check;
    };
    const QString known12 =
        isbnOfKnownBook(QStringLiteral("9784000000012"), QStringLiteral("000000012"),
                        QStringLiteral("サンプル図書 12"));
    const Case cases[] = {
        {"last nine digits a known number", QStringLiteral("9784000000012"), true, known12, 12,
         Check::Known},
        {"from 979, unknown number", QStringLiteral("9790000000999"), true,
         isbnBox(QStringLiteral("9790000000999"),
                 QStringLiteral("番号【000000999】は図書館ソフトに登録されていません。")),
         999, Check::Unknown},
        {"with hyphens", QStringLiteral("978-4-00-000001-2"), true,
         isbnOfKnownBook(QStringLiteral("978-4-00-000001-2"), QStringLiteral("000000012"),
                         QStringLiteral("サンプル図書 12")),
         12, Check::Known},
        {"13 digits from 977 are no ISBN", QStringLiteral("9770000000012"), false, QString(), 12,
         Check::Known},
        {"12 digits are no ISBN", QStringLiteral("978000000012"), false, QString(), 12,
         Check::Known},
        {"14 digits are no ISBN", QStringLiteral("97840000000123"), false, QString(), 123,
         Check::Known},
    };
    makeLibrary(200);
    openList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanOutcome& o = scanIntoEmptyList(c.typed);
        EXPECT_EQ(o.isbn, c.isbn);
        EXPECT_EQ(o.check, c.check);
        EXPECT_EQ(o.Book_ID, c.stored);
        EXPECT_EQ(script.texts(), c.box.isEmpty() ? QStringList() : QStringList{c.box});
        EXPECT_EQ(stored(), QStringList{QStringLiteral("1:%1").arg(c.stored)});
    }

    // The box keeps what is typed into it, as the "not registered" box does.
    list->clear();
    restart();
    script.typeAhead = {QStringLiteral("5")};
    scan(QStringLiteral("9784000000012"));
    EXPECT_EQ(heardLines(), (QStringList{QStringLiteral("9784000000012 known #1=12"),
                                         QStringLiteral("5 known (alert) #2=5")}));
    EXPECT_EQ(script.texts(), QStringList{known12});

    // Without a library the box still comes; it can only name the number.
    list->close();
    QFile::remove(libraryFile());
    list->open();
    ASSERT_FALSE(list->lookupReady());
    restart();
    scan(QStringLiteral("9784000000012"));
    EXPECT_EQ(script.texts(),
              QStringList{isbnBox(QStringLiteral("9784000000012"),
                                  QStringLiteral("番号【000000012】として記録します。"))});
}

// Every scan is kept; a number already in the list tells which scan of it this is and the
// sequence number of its first scan, and sounds. The count is right after every kind of
// change of the list, whoever made it.
TEST_F(CheckListCore, RepeatsNameTheirFirstScanAfterEveryChangeOfTheList) {
    makeLibrary(10);
    openList();
    int repeats = 0;
    QObject::connect(list.get(), &CheckList::scanRecorded, [&](const ScanOutcome& o) {
        if (o.repeat())
            ++repeats;
    });
    auto scans = [&](std::initializer_list<const char*> codes) {
        QStringList lines;
        for (const char* code : codes) {
            scan(QString::fromLatin1(code));
            const ScanOutcome& o = heard.back();
            lines << QStringLiteral("#%1 %2/%3").arg(o.SNo).arg(o.scanNumber).arg(o.firstSNo);
        }
        return lines.join(QStringLiteral(", "));
    };
    EXPECT_EQ(scans({"5", "6", "005", "5", "x", "", "6", "77", "77"}),
              QStringLiteral("#1 1/1, #2 1/2, #3 2/1, #4 3/1, #5 0/0, #6 0/0, #7 2/2, #8 1/8, "
                             "#9 2/8"));
    EXPECT_EQ(repeats, 4);
    EXPECT_EQ(stored().size(), 9);

    list->close();
    list->open();
    EXPECT_EQ(scans({"5"}), QStringLiteral("#10 4/1"));
    ASSERT_TRUE(list->remove(1));
    EXPECT_EQ(scans({"5"}), QStringLiteral("#11 4/3"));
    // A row deleted in the grid.
    ASSERT_TRUE(list->remove(3));
    EXPECT_EQ(scans({"5"}), QStringLiteral("#12 4/4"));
    // An edit in the grid: row 2 becomes a 5.
    list->edit(2, 5);
    EXPECT_EQ(scans({"5"}), QStringLiteral("#13 6/2"));
    // An import that turns row 4 into a 6.
    const QString csv = folder.file(QStringLiteral("in.CSV"));
    writeBytes(csv, "\"SNo\",\"Book_ID\"\r\n4,6\r\n");
    list->importFrom(csv);
    EXPECT_EQ(scans({"5", "6"}), QStringLiteral("#14 6/2, #15 3/4"));
    list->clear();
    EXPECT_EQ(scans({"5"}), QStringLiteral("#1 1/1"));
}

// Progress: different held books of the library in the list, out of all held, counted at
// opening and kept current by scans, deletes, imports and clearing. A flag is set by 1, '1'
// or 'True' in any case.
TEST_F(CheckListCore, ProgressCountsDifferentHeldBooks) {
    makeLibrary(10);
    onLibrary(QStringLiteral(
        "UPDATE BOOK SET haikiF = 1 WHERE BOOK_ID = 2;"
        "UPDATE BOOK SET haikiF = 'True' WHERE BOOK_ID = 3;"
        "UPDATE BOOK SET sakujoF = 'true' WHERE BOOK_ID = 4;"
        "UPDATE BOOK SET haikiF = '1' WHERE BOOK_ID = 5;"
        "UPDATE BOOK SET haikiF = 0, sakujoF = 0 WHERE BOOK_ID = 6;"
        "UPDATE BOOK SET haikiF = 'False' WHERE BOOK_ID = 7;"
        "UPDATE BOOK SET haikiF = 1.0 WHERE BOOK_ID = 9;"
        "UPDATE BOOK SET haikiF = 'yes' WHERE BOOK_ID = 10;")); // held: 1, 6, 7, 8, 10
    openList();
    listDb().execute(
        QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (1), (1), (2), (77), (6)"));
    list->close();
    const QString csv = folder.file(QStringLiteral("in.CSV"));
    writeBytes(csv, "\"SNo\",\"Book_ID\"\r\n9,8\r\n");
    struct Step {
        const char* name;
        std::function<void()> act;
        qint64 confirmed;
    };
    auto scanOf = [&](const char* code) {
        return [&, code] { scan(QString::fromLatin1(code)); };
    };
    const Step steps[] = {
        {"opening: 1 and 6 of the list are held", [&] { list->open(); }, 2},
        {"a repeat adds nothing", scanOf("1"), 2},
        {"a held book", scanOf("7"), 3},
        {"a discarded book adds nothing", scanOf("3"), 3},
        {"an unknown number adds nothing", scanOf("88"), 3},
        {"deleting the only scan of 7", [&] { list->remove(7); }, 2},
        {"deleting one of two scans of 1", [&] { list->remove(1); }, 2},
        {"an import turns 88 into 8", [&] { list->importFrom(csv); }, 3},
        {"clearing", [&] { list->clear(); }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        heard.clear();
        step.act();
        const CheckProgress p = list->progress();
        EXPECT_TRUE(p.available);
        EXPECT_EQ(p.held, 5);
        EXPECT_EQ(p.confirmed, step.confirmed);
        if (!heard.empty()) {
            EXPECT_EQ(heard.back().progress.confirmed, step.confirmed);
        }
    }
    EXPECT_DOUBLE_EQ(CheckProgress({true, 5, 3}).percent(), 60.0);
    EXPECT_DOUBLE_EQ(CheckProgress({true, 0, 0}).percent(), 0.0);

    list->close();
    QFile::remove(libraryFile());
    list->open();
    EXPECT_FALSE(list->progress().available);
}

// The grid marks unknown numbers (a scan without a number too) and repeats; without a library
// nothing is unknown.
TEST_F(CheckListCore, RowMarksShowUnknownNumbersAndRepeats) {
    makeLibrary(10);
    openList();
    for (const char* code : {"5", "77", "5", "", "77", "6"})
        scan(QString::fromLatin1(code));
    auto marks = [&] {
        QStringList out;
        for (int row = 0; row < list->rowCount(); ++row) {
            const RowMark m = list->rowMark(row);
            out << QString::fromLatin1(m.unknown ? (m.repeat ? "UR" : "U")
                                                 : (m.repeat ? "R" : "-"));
        }
        return out.join(u' ');
    };
    EXPECT_EQ(marks(), QStringLiteral("- U R U UR -"));
    ASSERT_TRUE(list->remove(1)); // the second 5 becomes the first
    EXPECT_EQ(marks(), QStringLiteral("U - U UR -"));
    list->close();
    QFile::remove(libraryFile());
    list->open();
    EXPECT_EQ(marks(), QStringLiteral("- - - R -"));
}

// What a known scan tells of the book comes from the row its lookup found. Libraries lack
// columns, store NULL, very long texts, characters outside the Basic Multilingual Plane or
// bytes: every scan is still checked and recorded, and no box but the ISBN one comes.
TEST_F(CheckListCore, TheScannedBookIsReadWhateverTheLibraryHolds) {
    const QString longTitle(2000, QChar(0x9577)); // 長
    const QString astral = QStringLiteral("𠮷野家の𩸽") + QString(40, u'x');
    struct Case {
        const char* name;
        QString sql;
        QString title, author, callNumber; // null: none
    };
    const QString full = schemaScript(QStringLiteral("library-schema.sql"));
    const Case cases[] = {
        {"the key alone",
         QStringLiteral("CREATE TABLE Book(BOOK_ID INTEGER PRIMARY KEY);"
                        "INSERT INTO Book VALUES (1), (2);"),
         QString(), QString(), QString()},
        {"NULL title",
         full + QStringLiteral("INSERT INTO BOOK(BOOK_ID, cyosya1, seikyu) "
                               "VALUES (1, '夏目漱石', '913.6'), (2, NULL, NULL);"),
         QString(), QStringLiteral("夏目漱石"), QStringLiteral("913.6")},
        {"very long title",
         full + QStringLiteral("INSERT INTO BOOK(BOOK_ID, syomei2) VALUES (1, '%1'), (2, '');")
                    .arg(longTitle),
         longTitle, QString(), QString()},
        {"characters outside the BMP",
         full + QStringLiteral("INSERT INTO BOOK(BOOK_ID, syomei2) VALUES (1, '%1'), (2, '');")
                    .arg(astral),
         astral, QString(), QString()},
        {"bytes and numbers",
         QStringLiteral(
             "CREATE TABLE Book(BOOK_ID INTEGER PRIMARY KEY, syomei2 BLOB, "
             "cyosya1 INTEGER, seikyu REAL);"
             "INSERT INTO Book VALUES (1, X'E69BB8', 42, 913.5), (2, NULL, NULL, NULL);"),
         QStringLiteral("書"), QStringLiteral("42"), QStringLiteral("913.5")},
    };
    openList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->close();
        QFile::remove(libraryFile());
        onLibrary(c.sql);
        list->open();
        ASSERT_TRUE(list->lookupReady());
        EXPECT_EQ(list->progress().held, 2); // no flag columns, or no flag set
        restart();
        scan(QStringLiteral("1"));
        ASSERT_EQ(heard.size(), 1u);
        const ScanOutcome& o = heard[0];
        EXPECT_EQ(o.check, Check::Known);
        EXPECT_TRUE(o.held);
        EXPECT_TRUE(script.shown.empty());
        EXPECT_EQ(o.title, c.title);
        EXPECT_EQ(o.title.isNull(), c.title.isNull());
        EXPECT_EQ(o.author, c.author);
        EXPECT_EQ(o.callNumber, c.callNumber);

        scan(QStringLiteral("9784000000001"));
        ASSERT_EQ(script.shown.size(), 1u);
        const QString box = script.shown[0].text;
        EXPECT_TRUE(box.isValidUtf16());
        if (c.title.isEmpty())
            EXPECT_TRUE(box.contains(QStringLiteral("番号【000000001】の図書として記録します。")));
        else
            EXPECT_TRUE(box.contains(u'「' + OneLineText(c.title, 40) + u'」'));
        EXPECT_LT(box.size(), 200);
    }
}

// ---- counts, deleting and clearing ----

TEST_F(CheckListCore, CountFollowsAppendDeleteClearAndReopening) {
    openList();
    for (const char* code : {"1", "2", "3"})
        scan(QString::fromLatin1(code));
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(heard.back().count, 3);

    EXPECT_TRUE(list->remove(3));
    EXPECT_FALSE(list->remove(3));
    EXPECT_EQ(list->count(), 2);
    // A deleted number is not given again.
    scan(QStringLiteral("4"));
    EXPECT_EQ(describe(heard.back()), QStringLiteral("4 unchecked #4=4"));
    EXPECT_EQ(heard.back().count, 3);

    list->close();
    EXPECT_EQ(list->count(), 0);
    list->open();
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->rowCount(), 3);

    script.answers = {Answer::No, Answer::Yes};
    EXPECT_FALSE(list->askAndClear());
    EXPECT_EQ(list->count(), 3);
    EXPECT_TRUE(list->askAndClear());
    EXPECT_EQ(script.texts(),
              QStringList(2, QStringLiteral("3 件の点検データをすべて削除します。\r\n"
                                            "削除の前に控えを残します（「元に戻す」か"
                                            "「控えから戻す」で戻せます）。\r\n"
                                            "削除してよろしいですか？")));
    EXPECT_TRUE(script.shown.back().destructive);
    EXPECT_EQ(script.shown.back().buttons, UserInteraction::Buttons::YesNo);
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(list->store()->isOpen());
    scan(QStringLiteral("9"));
    EXPECT_EQ(stored(), QStringList{QStringLiteral("1:9")});
}

// ---- the CSV exchange ----

TEST_F(CheckListCore, CsvExportAndMergeThroughTheDialogs) {
    openList();
    for (const QString& code : {QStringLiteral("5"), QString(), QStringLiteral("123456789")})
        scan(code);
    const QString csv = folder.file(QStringLiteral("ChkTBL.CSV"));
    script.saveFiles = {csv};
    list->exportCsv();
    EXPECT_EQ(readBytes(csv), QByteArray("\"SNo\",\"Book_ID\"\r\n1,5\r\n2,\r\n3,123456789\r\n"));
    ASSERT_EQ(script.fileDialogs.size(), 1u);
    EXPECT_EQ(script.fileDialogs[0].filter, QStringLiteral("CSVファイル|*.CSV"));
    EXPECT_EQ(script.fileDialogs[0].defaultExt, QStringLiteral("CSV"));
    EXPECT_EQ(script.fileDialogs[0].initialName, QStringLiteral("ChkTBL.CSV"));
    EXPECT_EQ(list->count(), 3);

    writeBytes(csv, "\"SNo\",\"Book_ID\"\r\n1,100\r\n7,200\r\n");
    script.openFiles = {csv};
    list->importCsv();
    EXPECT_TRUE(script.shown.empty());
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("1:100"), QStringLiteral("2:-"),
                                     QStringLiteral("3:123456789"), QStringLiteral("4:200")}));
    EXPECT_EQ(list->count(), 4);
    EXPECT_FALSE(store().csvTable().active());

    // Cancelled dialogs change nothing and leave the list shown.
    list->exportCsv();
    list->importCsv();
    EXPECT_EQ(list->count(), 4);
    EXPECT_TRUE(list->store()->isOpen());
}

TEST_F(CheckListCore, FailedImportLeavesTheListAsItWas) {
    openList();
    for (const char* code : {"11", "12", "13"})
        scan(QString::fromLatin1(code));
    refuse666();
    const QString csv = folder.file(QStringLiteral("in.CSV"));
    writeBytes(csv, "\"SNo\",\"Book_ID\"\r\n1,100\r\n5,500\r\n6,666\r\n");
    script.openFiles = {csv};
    EXPECT_THROW(list->importCsv(), DbError);
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("1:11"), QStringLiteral("2:12"),
                                     QStringLiteral("3:13")}));
    EXPECT_TRUE(list->store()->isOpen());
    EXPECT_EQ(list->count(), 3);
    EXPECT_FALSE(store().csvTable().active());
    EXPECT_FALSE(store().csvTable().cachedUpdates());
    EXPECT_FALSE(listDb().inTransaction());
}

// A disk that fills during the export: the message says plainly that the file was not
// written, that the earlier file is unchanged, and why; the earlier file is kept and the list
// is shown again. A failing header reaches the error box, a failing record line a box of its
// own that also names the line.
TEST_F(CheckListCore, FailedExportSaysTheFileWasNotWritten) {
    openList();
    listDb().execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
        "INSERT INTO chkTBL(Book_ID) SELECT i * 7 FROM n"));
    list->close();
    list->open();
    const QString csv = folder.file(QStringLiteral("ChkTBL.CSV"));
    const QString notWritten = QStringLiteral("ファイル ") + csv +
                               QStringLiteral(" は書き込まれませんでした。\r\n"
                                              "以前のファイルは変更されていません。\r\n理由：");
    // What the system says when a file may grow no further.
    const QString TooLarge = QString::fromLocal8Bit(strerror(EFBIG));
    const QRegularExpression lineBox(QRegularExpression::escape(notWritten + TooLarge) +
                                     QStringLiteral("\r\n中断した行：(\\d+),(\\d+)$"));
    for (const rlim_t limit : {rlim_t(10), rlim_t(20000)}) {
        SCOPED_TRACE(limit);
        writeBytes(csv, "earlier list");
        restart();
        script.saveFiles = {csv};
        script.answers = {Answer::Yes};
        QString error;
        {
            const FileSizeLimit full(limit);
            try {
                list->exportCsv();
            } catch (const DbError& e) {
                error = e.message();
            }
        }
        EXPECT_EQ(readBytes(csv), QByteArray("earlier list"));
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("ChkTBL.CSV*")}, QDir::Files),
                  QStringList{QStringLiteral("ChkTBL.CSV")});
        EXPECT_EQ(list->count(), 5000);
        ASSERT_FALSE(script.shown.empty());
        if (limit < 17) {
            EXPECT_EQ(error, notWritten + TooLarge);
            EXPECT_EQ(script.shown.size(), 1u); // the replace question alone
        } else {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            ASSERT_EQ(script.shown.size(), 2u);
            const auto& box = script.shown[1];
            EXPECT_EQ(box.icon, UserInteraction::Icon::Error);
            const auto m = lineBox.match(box.text);
            ASSERT_TRUE(m.hasMatch()) << box.text.toStdString();
            EXPECT_EQ(m.captured(2).toInt(), m.captured(1).toInt() * 7);
        }
    }
    // Without an earlier file there is nothing to keep, and none is left behind.
    QFile::remove(csv);
    restart();
    script.saveFiles = {csv};
    {
        const FileSizeLimit full(20000);
        list->exportCsv();
    }
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_TRUE(
        script.shown[0].text.startsWith(QStringLiteral("ファイル ") + csv +
                                        QStringLiteral(" は書き込まれませんでした。\r\n理由：")))
        << script.shown[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(csv));
}

// Each scan is committed to the disk on its own, and what is left beside the file after a
// scan (the journal the list keeps between commits) holds nothing to undo: a copy of the
// folder taken just after a scan, as after a power loss, still has every scan. The file stays
// a rollback-journal database, as the other programs of the family open it.
TEST_F(CheckListCore, AScanSurvivesWhatIsLeftBesideTheFile) {
    makeLibrary(3);
    openList();
    scan(QStringLiteral("1"));
    scan(QStringLiteral("2"));
    Statement sync = listDb().prepare(QByteArrayLiteral("PRAGMA synchronous"));
    ASSERT_TRUE(sync.step());
    EXPECT_EQ(sync.column(0).toInt(), 2); // FULL
    const QString file = folder.file(QStringLiteral("chkData.db3"));
    QFile header(file);
    ASSERT_TRUE(header.open(QIODevice::ReadOnly));
    const QByteArray bytes = header.read(20);
    EXPECT_EQ(bytes.mid(18, 2), QByteArray("\x01\x01", 2)); // not WAL
    // The folder as a crash right after the second scan leaves it, the list still open.
    const QString copy = folder.file(QStringLiteral("copy"));
    QDir().mkpath(copy);
    for (const QString& name : QDir(folder.path()).entryList({QStringLiteral("chkData.db3*")}))
        ASSERT_TRUE(QFile::copy(folder.file(name), copy + u'/' + name));
    EXPECT_EQ(storedCheckList(copy + QStringLiteral("/chkData.db3")), stored());
    EXPECT_EQ(stored().size(), 2);
    // Clearing and scanning again work with the journal in place.
    list->clear();
    scan(QStringLiteral("3"));
    EXPECT_EQ(stored().size(), 1);
}

} // namespace
