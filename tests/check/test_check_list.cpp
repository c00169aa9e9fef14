// The check list without a window: the scan rule and the library check, the "not registered"
// alert and the codes typed into it, a row that cannot be recorded, the counts, and the CSV
// exchange through the dialogs.
#include "CheckWindowDriver.h" // storedCheckList
#include "DataFolder.h"
#include "FileBytes.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "check/CheckList.h"
#include "data/DbError.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <cstring>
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
    void openList() {
        list = std::make_unique<CheckList>(*DM);
        list->addScanListener([this](const ScanOutcome& o) { heard.push_back(o); });
        list->open();
    }
    QStringList stored() const {
        return storedCheckList(folder.file(QStringLiteral("chkData.db3")));
    }
    QStringList heardLines() const {
        QStringList lines;
        for (const ScanOutcome& o : heard)
            lines << describe(o);
        return lines;
    }
    // The database refuses book number 666, as a failing disk or a lock would refuse any.
    void refuse666() {
        DM->FDConnectionCK.execute(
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
        {"13 digits keep the last nine", QStringLiteral("9784003101018"),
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
        list->clear();
        restart();
        list->scan(c.typed);
        ASSERT_EQ(heard.size(), 1u);
        const ScanOutcome& o = heard[0];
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
    list->addScanListener([&](const ScanOutcome&) { committedWhenHeard << stored().size(); });
    script.typeAhead = {QStringLiteral("88"), QStringLiteral("0003")};
    list->scan(QStringLiteral("77"));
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
    list->scan(QStringLiteral("123456"));

    QDir().mkpath(folder.file(QStringLiteral("Varov")));
    writeBytes(libraryFile(), "this is not a database");
    list->open();
    EXPECT_FALSE(list->lookupReady());
    list->scan(QStringLiteral("x"));
    EXPECT_TRUE(script.shown.empty());
    EXPECT_EQ(heardLines(), (QStringList{QStringLiteral("123456 unchecked #1=123456"),
                                         QStringLiteral("x unchecked #2=-")}));

    QFile::remove(libraryFile());
    makeLibrary(10);
    list->open();
    EXPECT_TRUE(list->lookupReady());
    list->scan(QStringLiteral("5"));
    EXPECT_EQ(describe(heard.back()), QStringLiteral("5 known #3=5"));
}

// A row the database refuses: the error is thrown and heard, nothing is stored, and the code
// that waits for the next Enter is the scanned one, or the one typed into its alert.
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
        {"refused scan whose alert took a code",
         QStringLiteral("666"),
         QStringLiteral("5"),
         {QStringLiteral("666 unknown failed, keeps 5")}},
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
        try {
            list->scan(c.typed);
            ADD_FAILURE() << "the refused row must be an error";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("refused")))
                << e.message().toStdString();
            ASSERT_FALSE(heard.empty());
            EXPECT_EQ(heard.back().error, e.message());
        }
        EXPECT_EQ(heardLines(), c.heard);
        EXPECT_EQ(list->list().state(), Table::State::Browse);
        EXPECT_EQ(list->count(), int(c.heard.size()) - 1);
        EXPECT_EQ(int(stored().size()), list->count());
    }
    // The list goes on after a refused row.
    list->scan(QStringLiteral("5"));
    EXPECT_EQ(describe(heard.back()), QStringLiteral("5 known #1=5"));
}

// ---- counts, deleting and clearing ----

TEST_F(CheckListCore, CountFollowsAppendDeleteClearAndReopening) {
    openList();
    for (const char* code : {"1", "2", "3"})
        list->scan(QString::fromLatin1(code));
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(heard.back().count, 3);

    EXPECT_TRUE(list->remove(3));
    EXPECT_FALSE(list->remove(3));
    EXPECT_EQ(list->count(), 2);
    // A deleted number is not given again.
    list->scan(QStringLiteral("4"));
    EXPECT_EQ(describe(heard.back()), QStringLiteral("4 unchecked #4=4"));
    EXPECT_EQ(heard.back().count, 3);

    list->close();
    EXPECT_EQ(list->count(), 0);
    list->open();
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->list().recordCount(), 3);

    script.answers = {Answer::No, Answer::Yes};
    EXPECT_FALSE(list->askAndClear());
    EXPECT_EQ(list->count(), 3);
    EXPECT_TRUE(list->askAndClear());
    EXPECT_EQ(script.texts(),
              QStringList(2, QStringLiteral("実行すると、すべてのデータが削除されます。")));
    EXPECT_EQ(script.shown.back().icon, UserInteraction::Icon::Warning);
    EXPECT_EQ(script.shown.back().buttons, UserInteraction::Buttons::YesNo);
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(list->list().active());
    list->scan(QStringLiteral("9"));
    EXPECT_EQ(stored(), QStringList{QStringLiteral("1:9")});
}

// ---- the CSV exchange ----

TEST_F(CheckListCore, CsvExportAndMergeThroughTheDialogs) {
    openList();
    for (const QString& code : {QStringLiteral("5"), QString(), QStringLiteral("123456789")})
        list->scan(code);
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
    EXPECT_FALSE(list->csvTable().active());

    // Cancelled dialogs change nothing and leave the list shown.
    list->exportCsv();
    list->importCsv();
    EXPECT_EQ(list->count(), 4);
    EXPECT_TRUE(list->list().active());
}

TEST_F(CheckListCore, FailedImportLeavesTheListAsItWas) {
    openList();
    for (const char* code : {"11", "12", "13"})
        list->scan(QString::fromLatin1(code));
    refuse666();
    const QString csv = folder.file(QStringLiteral("in.CSV"));
    writeBytes(csv, "\"SNo\",\"Book_ID\"\r\n1,100\r\n5,500\r\n6,666\r\n");
    script.openFiles = {csv};
    EXPECT_THROW(list->importCsv(), DbError);
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("1:11"), QStringLiteral("2:12"),
                                     QStringLiteral("3:13")}));
    EXPECT_TRUE(list->list().active());
    EXPECT_FALSE(list->list().controlsDisabled());
    EXPECT_EQ(list->count(), 3);
    EXPECT_FALSE(list->csvTable().active());
    EXPECT_FALSE(list->csvTable().cachedUpdates());
    EXPECT_FALSE(DM->FDConnectionCK.inTransaction());
}

// A disk that fills during the export: the message says plainly that the file was not
// written, that the earlier file is unchanged, and why; the earlier file is kept and the list
// is shown again. A failing header reaches the error box, a failing record line a box of its
// own that also names the line.
TEST_F(CheckListCore, FailedExportSaysTheFileWasNotWritten) {
    openList();
    DM->FDConnectionCK.execute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
        "INSERT INTO chkTBL(Book_ID) SELECT i * 7 FROM n"));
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

} // namespace
