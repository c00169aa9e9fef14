// CSV exchange of table objects: the file format byte for byte, bad input, round trips of the
// check list, and failures that must leave files and lists as they were.
#include "DataFolder.h"
#include "FileBytes.h"
#include "ScriptedInteraction.h"
#include "data/Csv.h"
#include "data/DbError.h"
#include "data/Table.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <map>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Answer = UserInteraction::Answer;
using Icon = UserInteraction::Icon;

// SNo is SQLite's rowid under another name, so the rowid order used by storedRows() is also SNo
// order. With AUTOINCREMENT a number once given is not given again, so deleted records leave gaps.
const QString CreateCheckList = QStringLiteral(
    "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID integer)");
// In the expectations below this box comes first and the box with the problem list follows it.
const QString CountBox = QStringLiteral(
    "正常に処理出来ないデータがありました。\r\nデータの中に改行が含まれることが考えられます。");
const QString Overwrite = QStringLiteral("同名のファイルがあります。上書をしてもよいですか？");

// The list has one entry per problem line, each followed by three spaces. An entry is the first
// field of the last line accepted before the problem line, and it is empty when there was none.
// The break here is written \n\r, unlike the \r\n elsewhere, and the comparison is exact.
QString problemBox(const QString& list) {
    return QStringLiteral("問題が考えられるところのID番号：\n\r") + list;
}

// How an "情報" box is described by describe() below.
QString infoBox(const QString& message) {
    // Matches a box with the caption 情報 and the Information icon. With another icon describe()
    // would give "情報|icon|..." and the comparison would fail.
    return QStringLiteral("情報|EConvertError\r\n") + message +
           QStringLiteral("\r\n処理は継続しますが、読込ファイルを確認してください。");
}

// A shown box as one text: plain messages as their text, others with caption (and "?" for a
// question), so one comparison checks texts, captions and icons together.
QString describe(const ScriptedInteraction::Shown& s) {
    // Questions and errors return before the caption and icon are looked at, so a test that cares
    // about those for a question must check the Shown fields itself.
    if (s.kind == ScriptedInteraction::Shown::Question)
        return QStringLiteral("?") + s.text;
    if (s.kind == ScriptedInteraction::Shown::Error)
        return QStringLiteral("error|") + s.text;
    // An icon without a caption is enough to get here: a warning with no caption becomes
    // "|icon|text", the form the full-disk test expects.
    if (!s.caption.isEmpty() || s.icon != Icon::None) {
        const bool info = s.icon == Icon::Information;
        return s.caption + (info ? QString() : QStringLiteral("|icon")) + u'|' + s.text;
    }
    return s.text;
}

// Keeps the order in which the boxes were shown, so comparing the list also checks their order and
// number. An empty list means that nothing was shown.
QStringList boxes(const ScriptedInteraction& script) {
    QStringList out;
    for (const auto& s : script.shown)
        out << describe(s);
    return out;
}

// TEST_DATA_DIR must be a string literal supplied by the build, because it is joined with the text
// beside it at compile time.
QString fixture(const QString& name) {
    return QStringLiteral(TEST_DATA_DIR "/csv/") + name;
}

// Rows of a table as "a:b:..." read straight from the file in rowid order; "-" for NULL.
QStringList storedRows(const QString& dbFile, const char* table) {
    // Reads through a read-only connection of its own, so it sees what has been committed and not
    // what the table object or an open transaction still holds. If the statement cannot be
    // prepared, for instance because the table does not exist, st stays null and the list is
    // empty.
    QStringList rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2(dbFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    // For a table without an integer primary key the rowid follows the order of insertion. The
    // test of key columns relies on this to tell edited records from appended ones.
    const QByteArray sql = QByteArray("SELECT * FROM ") + table + " ORDER BY rowid";
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        QStringList values;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            // SQLite turns numbers into text here and returns a null pointer for NULL, so an empty
            // text ("") and NULL ("-") stay distinct. The pointer lasts only until the next step,
            // hence the copy into a QString.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            values << (text ? QString::fromUtf8(text) : QStringLiteral("-"));
        }
        rows << values.join(u':');
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

std::unique_ptr<Table> makeCsvTB(Connection& c) {
    // Built outside the fixture because the child processes below need the same table object on a
    // connection of their own.
    auto t = std::make_unique<Table>(c, QStringLiteral("csvTB"), QStringLiteral("chkTBL"),
                                     QStringLiteral("SNo"));
    t->addField(
        {QStringLiteral("SNo"), FieldType::AutoInc, 0, QString(), true, false, true, 0, true});
    t->addField({QStringLiteral("Book_ID"), FieldType::Integer});
    return t;
}

// Runs `body` in a child process (so limits and lost privileges stay there) and returns its exit
// code and what it reported. An escaping DbError is reported as "error|" and its message.
struct ChildResult {
    // 0 when the body returned, 1 when a DbError escaped, 2 for another exception, and -1 when the
    // pipe could not be made or the child did not exit by itself, as when a signal ends it.
    int exitCode = -1;
    QString report;
};
ChildResult inChild(const std::function<QString()>& body) {
    // The child works on a copy of the parent's memory, so nothing it changes in variables or test
    // results comes back. What the parent should know has to be in the returned text, which
    // travels through this pipe, or in the exit code.
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        QByteArray out;
        int code = 0;
        try {
            out = body().toUtf8();
        } catch (const DbError& e) {
            out = "error|" + e.message().toUtf8();
            code = 1;
        } catch (...) {
            code = 2;
        }
        // One write may take only part of the data, so the loop goes on from where the last one
        // stopped. A file-size limit set by the body does not apply to a pipe, so the report still
        // gets through.
        for (qsizetype done = 0; done < out.size();) {
            const ssize_t n = write(fds[1], out.constData() + done, size_t(out.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        // Leaves without running exit handlers, static destructors or those of the fixture copied
        // from the parent, and without flushing output the parent had buffered, which would
        // otherwise appear twice.
        _exit(code);
    }
    // The parent's copy of the write end must be closed first. While it is open, read() never
    // reports the end of the data and the loop below would wait forever.
    close(fds[1]);
    QByteArray out;
    char buf[4096];
    ssize_t n;
    // Read to the end before waiting for the child: a report larger than the pipe's buffer blocks
    // the child until someone reads, and waiting first would then block both.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromUtf8(out)};
}

// Root reads every file whatever its mode; without these capabilities it obeys the mode.
bool dropFileAccessOverride() {
    // Without root there is nothing to give up. The result is true when file modes now bind the
    // process and false when the capabilities could not be changed, which makes the caller skip
    // its test.
    if (geteuid() != 0)
        return true;
    // Version 3 of this interface spreads the capability bits over two 32-bit words, so the kernel
    // reads and writes two data elements. The 0 is the process id and means the caller itself.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // cap / 32 picks the word and cap % 32 the bit: CAP_DAC_OVERRIDE is 1, so bit 1 of data[0] is
    // cleared. The kernel checks access against the effective set, so clearing that one is enough.
    for (unsigned cap : {unsigned(CAP_DAC_OVERRIDE), unsigned(CAP_DAC_READ_SEARCH)})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

// Gives a test an empty check list in chkData.db3, scripted answers to questions, and a closed
// table object over the list. The tests change data through DM->FDConnectionCK and check it with
// rows(), which reads the file separately. csvTB is declared last and so is destroyed before the
// folder and the script.
struct CheckList : ::testing::Test {
    DataFolder folder;
    ScriptedInteraction script;
    std::unique_ptr<Table> csvTB;

    void SetUp() override {
        // The connection belongs to DM and outlives a single test, so it is pointed at this test's
        // database before the list is created and csvTB is built on it. dbFile() must name the
        // same file, or rows() would read another one.
        DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
        DM->FDConnectionCK.execute(CreateCheckList);
        csvTB = makeCsvTB(DM->FDConnectionCK);
    }

    QString dbFile() const { return folder.file(QStringLiteral("chkData.db3")); }
    QString file(const QString& name) const { return folder.file(name); }
    QStringList rows() const { return storedRows(dbFile(), "chkTBL"); }

    // SNo is left to SQLite, so on a fresh list the values get 1, 2, 3 and so on in the order
    // given. A QVariant() is stored as NULL.
    void add(std::initializer_list<QVariant> bookIds) {
        for (const QVariant& id : bookIds)
            DM->FDConnectionCK.execute(QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (:id)"),
                                       {{QStringLiteral("id"), id}});
    }
    void clearList() {
        // The table is dropped and not just emptied: SQLite remembers the highest AUTOINCREMENT
        // number through a DELETE but forgets it with the table, so numbering starts at 1 again.
        DM->FDConnectionCK.execute(QStringLiteral("DROP TABLE IF EXISTS chkTBL;Create Table "
                                                  "chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, "
                                                  "Book_ID integer)"));
    }
    // The table object is left as the routines promise: closed, no cached updates.
    void expectTableIdle() const {
        EXPECT_FALSE(csvTB->active());
        EXPECT_FALSE(csvTB->cachedUpdates());
    }
};

// ---- the file as written ----

TEST_F(CheckList, ExportWritesHeaderAndBareNumbersWithCrLf) {
    const QString out = file(QStringLiteral("ChkTBL.CSV"));
    TableToCSV(*csvTB, out);
    EXPECT_EQ(readBytes(out), QByteArray("\"SNo\",\"Book_ID\"\r\n"))
        << "an empty list is its header alone";

    // The NULL must come out as nothing after the comma ("2,"), and -2147483648, the lowest 32-bit
    // integer, must keep its sign and digits.
    add({5, QVariant(), 123456789, -2147483648LL});
    script.answers = {Answer::Yes};
    TableToCSV(*csvTB, out);
    EXPECT_EQ(readBytes(out),
              QByteArray("\"SNo\",\"Book_ID\"\r\n1,5\r\n2,\r\n3,123456789\r\n4,-2147483648\r\n"));
    // Two exports but one question: the first found no file to replace.
    EXPECT_EQ(boxes(script), QStringList{QStringLiteral("?") + Overwrite});
    expectTableIdle();
}

// Long enough that the rows are read in several blocks, in row-id order and in the order of
// another index, and from a current record other than the first.
TEST_F(CheckList, ExportOfALongListHasEveryRecordFromTheCurrentOneInIndexOrder) {
    struct Row {
        int sno, book;
    };
    // The records the list should hold, worked out apart from the database.
    std::vector<Row> list;
    DM->FDConnectionCK.execute(QStringLiteral("BEGIN"));
    // 37 and 1000 have no common factor, so book numbers repeat after 1000 records: SNo 2 and SNo
    // 1002 both get 74. The sort by Book_ID below therefore has ties to settle.
    for (int i = 1; i <= 1500; ++i)
        add({(i * 37) % 1000});
    // Removes 214 of the 1500 records, so a record's number no longer equals its position.
    DM->FDConnectionCK.execute(QStringLiteral("COMMIT; DELETE FROM chkTBL WHERE SNo % 7 = 0"));
    for (int i = 1; i <= 1500; ++i)
        if (i % 7 != 0)
            list.push_back({i, (i * 37) % 1000});
    const auto expected = [](const std::vector<Row>& rows, size_t from) {
        QByteArray text = "\"SNo\",\"Book_ID\"\r\n";
        for (size_t i = from; i < rows.size(); ++i)
            text +=
                QByteArray::number(rows[i].sno) + ',' + QByteArray::number(rows[i].book) + "\r\n";
        return text;
    };
    const QString out = file(QStringLiteral("long.csv"));
    script.answers = {Answer::Yes, Answer::Yes, Answer::Yes};

    TableToCSV(*csvTB, out);
    EXPECT_EQ(readBytes(out), expected(list, 0));

    csvTB->open();
    // The position counts from 0 in the list with its gaps. Index 500 is SNo 584, so the first
    // line after the header must be 584,608.
    csvTB->moveTo(500);
    TableToCSV(*csvTB, out);
    EXPECT_EQ(readBytes(out), expected(list, 500));

    // A stable sort keeps records with the same book in SNo order, which fixes the order the
    // export must use within equal index values.
    std::stable_sort(list.begin(), list.end(),
                     [](const Row& a, const Row& b) { return a.book < b.book; });
    csvTB->setIndexFieldNames(QStringLiteral("Book_ID"));
    // The move to position 500 has no effect on this export: it starts at the first record in the
    // new order.
    TableToCSV(*csvTB, out);
    EXPECT_EQ(readBytes(out), expected(list, 0));
}

TEST_F(CheckList, AnythingButYesToTheReplaceQuestionLeavesFileAndListAlone) {
    add({7});
    const QString out = file(QStringLiteral("ChkTBL.CSV"));
    for (Answer answer : {Answer::No, Answer::Cancel}) {
        // The file is written afresh and the script cleared for each answer, so the single box
        // counted below belongs to this round.
        writeBytes(out, "earlier");
        script.clear();
        script.answers = {answer};
        TableToCSV(*csvTB, out);
        EXPECT_EQ(readBytes(out), QByteArray("earlier"));
        ASSERT_EQ(script.shown.size(), 1u);
        EXPECT_EQ(script.shown[0].text, Overwrite);
        EXPECT_EQ(script.shown[0].icon, Icon::Warning);
        EXPECT_EQ(script.shown[0].buttons, UserInteraction::Buttons::YesNoCancel);
        expectTableIdle();
    }
    EXPECT_EQ(rows(), QStringList{QStringLiteral("1:7")});
}

// Any table object: labels in the header, text quoted with inner quotes doubled, index order,
// code page 932 with "?" for what it cannot hold.
TEST_F(CheckList, ExportOfAnyTableQuotesTextAndWritesCodePage932) {
    Connection& c = DM->FDConnectionCK;
    c.execute(
        QStringLiteral("CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, code integer, "
                       "name text, price real, note text)"));
    c.execute(QStringLiteral("INSERT INTO items(code, name) VALUES (20, '髙橋①é')"));
    c.execute(QStringLiteral(
        "INSERT INTO items(code, name, price, note) VALUES (10, 'He said \"hi\", ok', 1.5, 'n1')"));
    // Ordered by code, which runs against the id order: id 2 with code 10 must come before id 1
    // with code 20.
    Table items(c, QStringLiteral("items"), QStringLiteral("items"), QStringLiteral("code"));
    items.addField({QStringLiteral("id"), FieldType::AutoInc});
    items.addField({QStringLiteral("code"), FieldType::Integer, 0, QStringLiteral("コード")});
    items.addField({QStringLiteral("name"), FieldType::String, 40, QStringLiteral("名前")});
    items.addField({QStringLiteral("price"), FieldType::Float});
    // A field that is not visible is still exported, header and value, but the import further down
    // leaves it as it was.
    FieldDef hidden{QStringLiteral("note"), FieldType::String, 20};
    hidden.visible = false;
    items.addField(hidden);

    const QString out = file(QStringLiteral("items.csv"));
    TableToCSV(items, out);
    // In the second record the missing price is an empty field while the missing note is an empty
    // pair of quotes, because text is always quoted. 髙 and ① have codes in this code page; é has
    // none and becomes "?".
    EXPECT_EQ(
        readBytes(out),
        QByteArray("\"id\",\"\x83\x52\x81\x5b\x83\x68\",\"\x96\xbc\x91\x4f\",\"price\",\"note\"\r\n"
                   "2,10,\"He said \"\"hi\"\", ok\",1.5,\"n1\"\r\n"
                   "1,20,\"\xfb\xfc\x8b\xb4\x87\x40?\",,\"\"\r\n"));

    // Read back by position: the auto-increment and hidden fields are not set, inner quotes come
    // back as one, commas are dropped, and a line without a match becomes a new record.
    items.setIndexFieldNames(QStringLiteral("id"));
    // Id 2 finds its record, which keeps its note n1 although the line says "ignored". Id 9 finds
    // none, so a record is appended, and it is numbered 3 by the database and not 9 by the file.
    writeBytes(out, "\"id\",\"code\",\"name\",\"price\",\"note\"\r\n"
                    "2,10,\"She said \"\"yo\"\", fine\",2.25,\"ignored\"\r\n"
                    "9,30,\"\x90\x56\x8b\x4b\",,\"x\"\r\n");
    CSVToTable(out, items, 1);
    EXPECT_EQ(storedRows(dbFile(), "items"),
              (QStringList{QStringLiteral("1:20:髙橋①é:-:-"),
                           QStringLiteral("2:10:She said \"yo\" fine:2.25:n1"),
                           QStringLiteral("3:30:新規:-:-")}));
    EXPECT_TRUE(script.shown.empty());
}

// Each character is written as the code-page converter writes it, whatever stands beside it:
// the three ASCII controls it moves (0x1A, 0x1C, 0x7F), halves of surrogate pairs on their own
// and characters the code page lacks ("?"), next to plain ASCII and double-byte text.
TEST_F(CheckList, ExportWritesEveryCharacterAsTheConverterDoes) {
    const QChar high(char16_t(0xD800)), low(char16_t(0xDC00));
    // The position in this array is the id of the record that shows the text. A whole surrogate
    // pair gives one "?", two halves in the wrong order give two. In the expected bytes the letter
    // a is written \x61 where it follows a hex escape, since a plain a would be read as one more
    // hex digit.
    const struct {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("a\x1A b\x1C c\x7F"), "a\x7F b\x1A c\x1C"},
        {QStringLiteral("x") + high + QStringLiteral("y"), "x?y"},
        {QStringLiteral("x") + low, "x?"},
        {QStringLiteral("x") + high, "x?"},
        {QString(low) + high + QStringLiteral("z"), "??z"},
        {QStringLiteral("\U0001F600!"), "?!"},
        {QStringLiteral("本a\\~ｱ"), "\x96\x7B\x61\\~\xB1"},
        {QStringLiteral("é①髙"), "?\x87\x40\xFB\xFC"},
    };
    // The texts come from a calculated field: a stored text could not hold a lone half.
    Connection& c = DM->FDConnectionCK;
    c.execute(QStringLiteral("CREATE TABLE notes(id INTEGER PRIMARY KEY)"));
    QByteArray expected = "\"id\",\"text\"\r\n";
    for (int i = 0; i < int(std::size(cases)); ++i) {
        c.execute(QStringLiteral("INSERT INTO notes(id) VALUES (:i)"), {{QStringLiteral("i"), i}});
        expected += QByteArray::number(i) + ",\"" + cases[i].bytes + "\"\r\n";
    }
    Table notes(c, QStringLiteral("notes"), QStringLiteral("notes"), QStringLiteral("id"));
    notes.addField({QStringLiteral("id"), FieldType::Integer});
    notes.addField({.name = QStringLiteral("text"), .size = 20, .calculated = true});
    // Runs for a record to fill in its text. The id serves directly as the array index, which
    // holds because the ids inserted above start at 0 and end with the last case.
    notes.onCalcFields = [&](Table& t) {
        const qint64 id = t.fieldByName(QStringLiteral("id")).asInteger();
        t.fieldByName(QStringLiteral("text")).setValue(cases[id].text);
    };

    const QString out = file(QStringLiteral("notes.csv"));
    TableToCSV(notes, out);
    EXPECT_EQ(readBytes(out), expected);
}

// ---- bad input, into a list holding 1:11, 2:12, 3:13 ----

struct BadInput {
    const char* name; // fixture file in tests/fixtures/csv
    QStringList rowsAfter;
    QStringList boxes;
};

// Also what the failure tests expect after add({11, 12, 13}), when nothing may have changed.
const QStringList Untouched{QStringLiteral("1:11"), QStringLiteral("2:12"), QStringLiteral("3:13")};

// Two kinds of trouble are told apart. A line with the wrong number of fields is left out and
// leads to the count box with the problem list; a value that is no valid integer brings an
// information box and the import goes on.
std::vector<BadInput> badInputs() {
    const auto rows = [](std::initializer_list<const char*> r) {
        QStringList out;
        for (const char* s : r)
            out << QString::fromUtf8(s);
        return out;
    };
    // A "-" means that the bad value replaced the old one with NULL. In beyond_32_bits.csv record
    // 1 loses its 11, because 2147483648 is one more than a 32-bit integer can hold, while
    // -2147483648 just fits and is stored.
    return {
        {"empty.csv", Untouched, {}},
        {"header_only.csv", Untouched, {}},
        {"no_such_file.csv", Untouched, {}},
        {"no_header.csv", rows({"1:11", "2:200", "3:13"}), {}},
        {"header_one_field.csv", Untouched, {CountBox, problemBox(QStringLiteral("SNo   SNo   "))}},
        {"empty_line.csv",
         rows({"1:100", "2:12", "3:13", "4:900"}),
         {CountBox, problemBox(QStringLiteral("1   "))}},
        {"letters.csv",
         rows({"1:11", "2:-", "3:13", "4:-"}),
         {infoBox(QStringLiteral("'12a' は有効な整数値ではありません。"))}},
        {"beyond_32_bits.csv",
         rows({"1:-", "2:-2147483648", "3:13"}),
         {infoBox(QStringLiteral("2147483648 はフィールド 'Book_ID' の範囲外の値です。"))}},
        {"quoted_comma.csv", rows({"1:1234", "2:12", "3:13"}), {}},
        {"doubled_quotes.csv",
         rows({"1:11", "2:-", "3:13"}),
         {infoBox(QStringLiteral("'4\"2' は有効な整数値ではありません。"))}},
        // The break splits the line: "1,\"10" keeps its two fields, "0\"" has one.
        {"embedded_break.csv",
         rows({"1:10", "2:200", "3:13"}),
         {CountBox, problemBox(QStringLiteral("1   "))}},
        {"lone_cr.csv", rows({"1:100", "2:200", "3:13"}), {}},
        {"mixed_breaks.csv", rows({"1:100", "2:200", "3:300"}), {}},
        // The header's first field shows in the problem list, so the decoding shows too.
        {"utf8_bom.csv",
         rows({"1:100", "2:12", "3:13"}),
         {CountBox, problemBox(QStringLiteral("番号   "))}},
        {"utf16le_bom.csv",
         rows({"1:100", "2:12", "3:13"}),
         {CountBox, problemBox(QStringLiteral("番号   "))}},
        {"utf16be_bom.csv",
         rows({"1:100", "2:12", "3:13"}),
         {CountBox, problemBox(QStringLiteral("番号   "))}},
        {"shift_jis_header.csv",
         rows({"1:100", "2:12", "3:13"}),
         {CountBox, problemBox(QStringLiteral("表番   "))}},
        // Bytes 0..255: lines 00-09 (the header), 0B 0C (one field: a new empty row) and the rest
        // (two fields).
        {"binary.csv",
         rows({"1:11", "2:12", "3:13", "4:-"}),
         {CountBox, problemBox(QStringLiteral("\x0b\x0c   "))}},
    };
}

// Adds the parameter to the fixture, so a bad file meets a new list and one case cannot affect the
// next.
struct CheckListBadInput : CheckList, ::testing::WithParamInterface<BadInput> {};

TEST_P(CheckListBadInput, IsReportedAsWrittenAndTheRestMerged) {
    add({11, 12, 13});
    CSVToTable(fixture(QString::fromLatin1(GetParam().name)), *csvTB, 1);
    EXPECT_EQ(rows(), GetParam().rowsAfter);
    EXPECT_EQ(boxes(script), GetParam().boxes);
    expectTableIdle();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CheckListBadInput, ::testing::ValuesIn(badInputs()),
                         [](const ::testing::TestParamInfo<BadInput>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so empty.csv runs as empty_csv. The cast below is needed
                             // because isalnum is undefined for negative char values.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST_F(CheckList, LinesOfMoreThan1001FieldsAreProblemLines) {
    // Appends fields - 1 times ",0" to the given start. The start may hold more than one field
    // itself: "1,300" with 1000 gives 2 + 999 = 1001 fields, just within the limit, and with 1001
    // it gives 1002.
    const auto line = [](const QString& first, int fields) -> QString {
        QString s = first;
        for (int i = 1; i < fields; ++i)
            s += QStringLiteral(",0");
        return s + QStringLiteral("\r\n");
    };
    // In the first case the line starting with 5 is the problem, yet the box names 1, the last
    // line accepted before it, and 2,200 after it is still merged. In the third case the header is
    // already too long, so nothing was accepted before either line and the box shows two empty
    // entries, six spaces.
    struct Case {
        QString text;
        QStringList rowsAfter;
        QStringList boxes;
    } cases[] = {
        {line(QStringLiteral("SNo"), 2) + QStringLiteral("1,100\r\n") +
             line(QStringLiteral("5"), 1002) + QStringLiteral("2,200\r\n"),
         {QStringLiteral("1:100"), QStringLiteral("2:200")},
         {CountBox, problemBox(QStringLiteral("1   "))}},
        {line(QStringLiteral("SNo"), 1001) + line(QStringLiteral("1,300"), 1000),
         {QStringLiteral("1:300"), QStringLiteral("2:12")},
         {}},
        {line(QStringLiteral("SNo"), 1002) + line(QStringLiteral("1,300"), 1001),
         {QStringLiteral("1:11"), QStringLiteral("2:12")},
         {CountBox, problemBox(QStringLiteral("      "))}},
    };
    for (const Case& c : cases) {
        // Starts numbering at 1 again, so the same SNo values match in all three cases.
        clearList();
        add({11, 12});
        script.clear();
        const QString in = file(QStringLiteral("wide.csv"));
        writeBytes(in, c.text.toLatin1());
        CSVToTable(in, *csvTB, 1);
        EXPECT_EQ(rows(), c.rowsAfter);
        EXPECT_EQ(boxes(script), c.boxes);
    }
}

TEST_F(CheckList, ADirectoryInPlaceOfTheFileIsNoFile) {
    add({11});
    QDir().mkpath(file(QStringLiteral("ChkTBL.CSV")));
    // The import treats a directory like a missing file: no exception, no box, no change.
    CSVToTable(file(QStringLiteral("ChkTBL.CSV")), *csvTB, 1);
    EXPECT_EQ(rows(), QStringList{QStringLiteral("1:11")});
    try {
        // The export has to create the file, so here the directory is an error. It comes as an
        // exception and without the replace question, as the empty script shows below.
        TableToCSV(*csvTB, file(QStringLiteral("ChkTBL.CSV")));
        ADD_FAILURE() << "creating the file must fail";
    } catch (const DbError& e) {
        EXPECT_EQ(e.className(), QStringLiteral("EFCreateError"));
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("ファイル ")))
            << e.message().toStdString();
    }
    EXPECT_TRUE(script.shown.empty());
    expectTableIdle();
}

// ---- round trips ----

TEST_F(CheckList, ExportThenImportIntoTheSameListChangesNothing) {
    add({5, QVariant(), 0, 999999999, -1, 42});
    // Leaves a gap in the numbers, so the lines must find their records by SNo and not by
    // position. The NULL in record 2 must also come back as NULL.
    DM->FDConnectionCK.execute(QStringLiteral("DELETE FROM chkTBL WHERE SNo = 3"));
    const QStringList before = rows();
    const QString out = file(QStringLiteral("ChkTBL.CSV"));
    TableToCSV(*csvTB, out);
    CSVToTable(out, *csvTB, 1);
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(script.shown.empty());
    expectTableIdle();
}

TEST_F(CheckList, ExportClearImportNumbersTheSameBooksFromOne) {
    add({5, QVariant(), 7, 8, 9});
    // Leaves 2, 3 and 5. After clearList() none of these numbers finds a record, so the lines are
    // appended in file order and numbered 1, 2 and 3.
    DM->FDConnectionCK.execute(QStringLiteral("DELETE FROM chkTBL WHERE SNo IN (1, 4)"));
    const QString out = file(QStringLiteral("ChkTBL.CSV"));
    TableToCSV(*csvTB, out);
    clearList();
    CSVToTable(out, *csvTB, 1);
    EXPECT_EQ(rows(),
              (QStringList{QStringLiteral("1:-"), QStringLiteral("2:7"), QStringLiteral("3:9")}));
}

TEST_F(CheckList, MergeEditsTheMatchingRowAndAppendsTheRest) {
    add({11, 12, 13});
    const QString in = file(QStringLiteral("merge.csv"));
    writeBytes(in, "\"SNo\",\"Book_ID\"\r\n1,100\r\n7,200\r\n");
    CSVToTable(in, *csvTB, 1);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("1:100"), QStringLiteral("2:12"),
                                   QStringLiteral("3:13"), QStringLiteral("4:200")}));
    EXPECT_TRUE(script.shown.empty());
}

TEST_F(CheckList, AMergeOfManyLinesGivesWhatOneLineAtATimeWould) {
    // More lines than are read at once and written in one statement: most in order, some
    // changed, some emptied, some out of order and unknown ones, which are appended with
    // values and without.
    const int stored = 700;
    {
        Connection& c = DM->FDConnectionCK;
        // A single transaction for the 700 inserts, which would otherwise be committed one by one.
        c.startTransaction();
        for (int i = 1; i <= stored; ++i)
            add({1000 + i});
        c.commit();
    }
    // Keyed by SNo, so walking the map gives the same order as rows().
    std::map<int, QString> expected;
    for (int i = 1; i <= stored; ++i)
        expected[i] = QString::number(1000 + i);
    QByteArray csv = "\"SNo\",\"Book_ID\"\r\n";
    std::vector<int> lines;
    for (int i = 1; i <= stored; ++i)
        lines.push_back(i);
    // Puts three numbers between 300 and 301, where they break the ascending order. Their records
    // also appear at their usual place, with the same value both times, because the value depends
    // on the number alone.
    lines.insert(lines.begin() + 300, {650, 3, 400});
    for (const int i : lines) {
        // Record 15 keeps 1015, 14 changes to 5014 and 22 is emptied. 77 divides by both 11 and 7
        // and is emptied, since 11 is tested first.
        const QString value =
            i % 11 == 0 ? QString() : QString::number(i % 7 == 0 ? 5000 + i : 1000 + i);
        csv += QByteArray::number(i) + ',' + value.toLatin1() + "\r\n";
        expected[i] = value.isEmpty() ? QStringLiteral("-") : value;
    }
    // Numbers 9001 to 9150 are unknown and become records 701 to 850. The line for 9005 has no
    // value, so record 705 is NULL.
    for (int k = 1; k <= 150; ++k) {
        const QString value = k % 5 == 0 ? QString() : QString::number(k);
        csv += QByteArray::number(9000 + k) + ',' + value.toLatin1() + "\r\n";
        expected[stored + k] = value.isEmpty() ? QStringLiteral("-") : value;
    }
    const QString in = file(QStringLiteral("merge.csv"));
    writeBytes(in, csv);
    CSVToTable(in, *csvTB, 1);
    QStringList want;
    for (const auto& [sno, value] : expected)
        want << QStringLiteral("%1:%2").arg(sno).arg(value);
    EXPECT_EQ(rows(), want);
    EXPECT_TRUE(script.shown.empty());
    expectTableIdle();
}

TEST_F(CheckList, KeyColumnsChooseHowLinesFindTheirRecords) {
    Connection& c = DM->FDConnectionCK;
    const QString in = file(QStringLiteral("pairs.csv"));
    writeBytes(in,
               "\"code\",\"name\",\"qty\"\r\n1,\"a\",5\r\n1,\"b\",7\r\n2,\"a\",9\r\n2,\"b\",\r\n");
    // With 0 the list is emptied and the four lines are stored in file order. With 2 a line must
    // match in both code and name: 1,a and 2,b edit the records already there, then 1,b and 2,a
    // are appended behind them.
    const std::pair<int, QStringList> cases[] = {
        {0,
         {QStringLiteral("1:a:5"), QStringLiteral("1:b:7"), QStringLiteral("2:a:9"),
          QStringLiteral("2:b:-")}},
        {2,
         {QStringLiteral("1:a:5"), QStringLiteral("2:b:-"), QStringLiteral("1:b:7"),
          QStringLiteral("2:a:9")}},
    };
    for (const auto& [keyColumns, expected] : cases) {
        // Made anew for each case, so the second does not start from the result of the first.
        c.execute(QStringLiteral(
            "DROP TABLE IF EXISTS pairs; CREATE TABLE pairs(code integer, name text, qty "
            "integer); INSERT INTO pairs VALUES (1, 'a', 1), (2, 'b', 2)"));
        Table pairs(c, QStringLiteral("pairs"), QStringLiteral("pairs"),
                    QStringLiteral("code;name"));
        pairs.addField({QStringLiteral("code"), FieldType::Integer});
        pairs.addField({QStringLiteral("name"), FieldType::String, 10});
        pairs.addField({QStringLiteral("qty"), FieldType::Integer});
        CSVToTable(in, pairs, keyColumns);
        EXPECT_EQ(storedRows(dbFile(), "pairs"), expected) << "KeyColumns " << keyColumns;
    }
    // The check list has two fields, so four key columns cannot be met and are refused with an
    // exception.
    EXPECT_THROW(CSVToTable(in, *csvTB, 4), DbError);
}

// ---- failures ----

// A trigger makes applying the changes fail halfway; the list must be exactly as before, also
// when KeyColumns 0 had emptied it.
TEST_F(CheckList, FailedApplyLeavesTheListAsItWas) {
    add({11, 12, 13});
    // Strikes inserts and not updates, and with both values of KeyColumns the 666 line is an
    // insert.
    DM->FDConnectionCK.execute(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON chkTBL WHEN NEW.Book_ID = 666 "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const QString in = file(QStringLiteral("in.csv"));
    // The refused line is the last, so the changes for 1 and 5 come before it and have to be
    // undone as well.
    writeBytes(in, "\"SNo\",\"Book_ID\"\r\n1,100\r\n5,500\r\n6,666\r\n");
    for (int keyColumns : {0, 1}) {
        EXPECT_THROW(CSVToTable(in, *csvTB, keyColumns), DbError) << keyColumns;
        EXPECT_EQ(rows(), Untouched) << keyColumns;
        expectTableIdle();
        // Needed beside the check of rows(), which reads only committed data: with a transaction
        // still open the list would look unchanged there without having been rolled back.
        EXPECT_FALSE(DM->FDConnectionCK.inTransaction());
    }
    // The table object works normally afterwards.
    writeBytes(in, "\"SNo\",\"Book_ID\"\r\n2,200\r\n");
    CSVToTable(in, *csvTB, 1);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("1:11"), QStringLiteral("2:200"),
                                   QStringLiteral("3:13")}));
}

TEST_F(CheckList, UnreadableFileReachesTheErrorBoxAndChangesNothing) {
    add({11, 12, 13});
    const QString in = file(QStringLiteral("locked.csv"));
    writeBytes(in, "\"SNo\",\"Book_ID\"\r\n1,100\r\n");
    // Mode 0 takes away read permission from the owner too.
    ASSERT_EQ(chmod(QFile::encodeName(in).constData(), 0), 0);
    DM->FDConnectionCK.close(); // the child opens its own connection
    // The child gives up its rights for good, which is why this does not run in the test process.
    // A skip has to be declared by the parent, so the child just reports the word.
    const ChildResult r = inChild([&]() -> QString {
        if (!dropFileAccessOverride())
            return QStringLiteral("skip");
        ScriptedInteraction childScript;
        Connection c(QStringLiteral("FDConnectionCK"), QStringLiteral("SQLite"),
                     {QStringLiteral("SQLite.ForceCreateDatabase=True")});
        c.setDatabase(dbFile());
        auto t = makeCsvTB(c);
        CSVToTable(in, *t, 1);
        return QStringLiteral("no error; boxes: ") + boxes(childScript).join(u'\n');
    });
    if (r.report == u"skip")
        GTEST_SKIP() << "cannot give up the right to read any file";
    // Code 1 means the DbError left CSVToTable(). Had the import returned normally, the code would
    // be 0 and the report would list the boxes shown.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.report.startsWith(QStringLiteral("error|ファイル ") + in +
                                    QStringLiteral(" を開けません。")))
        << r.report.toStdString();
    EXPECT_EQ(rows(), Untouched);
}

// A full disk, made with a file-size limit in a child process: the earlier file stays as it
// was and no temporary file is left beside it. A failing header is an error for the error box;
// a failing record line has a box that says the file was not written and shows the line.
TEST_F(CheckList, FullDiskKeepsTheEarlierFile) {
    DM->FDConnectionCK.execute(QStringLiteral("BEGIN"));
    // Book_ID is seven times SNo, so a line taken from the file can be checked for completeness on
    // its own. The full export is about 57,000 bytes, well over the larger limit below.
    for (int i = 1; i <= 5000; ++i)
        add({i * 7});
    DM->FDConnectionCK.execute(QStringLiteral("COMMIT"));
    // An open SQLite connection must not be carried across a fork, so the child opens its own.
    DM->FDConnectionCK.close();
    const QString out = file(QStringLiteral("ChkTBL.CSV"));
    const QRegularExpression recordLine(QStringLiteral("^(\\d+),(\\d+)$"));

    // The header with its line break is 17 bytes. A limit of 10 therefore fails in the header, and
    // 20000 fails at some record in the middle of the list.
    for (rlim_t limit : {rlim_t(10), rlim_t(20000)}) {
        writeBytes(out, "earlier list");
        const ChildResult r = inChild([&]() -> QString {
            // By default this signal ends a process that writes past the limit. Ignored, it lets
            // the write fail with an error code, as it does on a full disk.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit lim{limit, limit};
            setrlimit(RLIMIT_FSIZE, &lim);
            ScriptedInteraction childScript;
            childScript.answers = {Answer::Yes};
            Connection c(QStringLiteral("FDConnectionCK"), QStringLiteral("SQLite"),
                         {QStringLiteral("SQLite.ForceCreateDatabase=True")});
            c.setDatabase(dbFile());
            auto t = makeCsvTB(c);
            TableToCSV(*t, out);
            // Box texts contain line breaks, so a form feed separates them and the parent can
            // split the report again.
            return boxes(childScript).join(u'\f');
        });
        EXPECT_EQ(readBytes(out), QByteArray("earlier list")) << limit;
        // The pattern also finds files whose names continue after the target's name, so a
        // temporary file of that kind left behind would show up here.
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("ChkTBL.CSV*")}, QDir::Files),
                  QStringList{QStringLiteral("ChkTBL.CSV")});
        if (limit < 17) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.report.startsWith(QStringLiteral("error|ファイル ")))
                << r.report.toStdString();
        } else {
            EXPECT_EQ(r.exitCode, 0);
            const QStringList shown = r.report.split(u'\f');
            ASSERT_EQ(shown.size(), 2) << r.report.toStdString();
            EXPECT_EQ(shown[0], QStringLiteral("?") + Overwrite);
            // Said plainly, not as a bare line that passes for success.
            const QString notWritten =
                QStringLiteral("|icon|ファイル ") + out +
                QStringLiteral(" は書き込まれませんでした。\r\n"
                               "以前のファイルは変更されていません。\r\n理由：");
            EXPECT_TRUE(shown[1].startsWith(notWritten)) << shown[1].toStdString();
            // The line being written when the disk filled: a whole record of the list.
            const auto m =
                recordLine.match(shown[1].section(QStringLiteral("\r\n中断した行："), 1));
            ASSERT_TRUE(m.hasMatch()) << shown[1].toStdString();
            // A line cut short would not pass: 2000,14000 broken off as 2000,140 still looks like
            // a record, but 140 is not 7 times 2000.
            EXPECT_EQ(m.captured(2).toInt(), m.captured(1).toInt() * 7);
        }
    }
}

} // namespace
