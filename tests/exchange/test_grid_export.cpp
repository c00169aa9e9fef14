/*
 * Checks ExportGridToExcel from two sides. The first tests hand it a fake spreadsheet program that
 * keeps cells, widths and calls in memory and can fail on demand; the later ones hand it the real
 * XlsxSpreadsheet, or drive that class directly, and read the saved workbook back by unzipping it.
 * Both groups share a fixture with a small SQLite table, a grid over it and scripted answers to
 * the dialogs. A test arranges the grid and any failure, stores its rows, runs the export, and
 * then compares the sheet, the messages shown and the state the table was left in.
 */
#include "DataFolder.h"
#include "ScriptedInteraction.h"
#include "data/DataGrid.h"
#include "data/DbError.h"
#include "data/Table.h"
#include "exchange/GridExport.h"
#include "platform/XlsxSpreadsheet.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using Answer = UserInteraction::Answer;
using Icon = UserInteraction::Icon;
using Buttons = UserInteraction::Buttons;

namespace {

// The message texts are compared whole, so a change of wording in the export has to be repeated
// here.
const QString Question = QStringLiteral("Excelに出力しますか？");
const QString CannotStart = QStringLiteral("Excelを起動できません。");
// Starts with a line break because it is appended to the reason: CannotStart, then the text of the
// error, then this.
const QString NothingMade = QStringLiteral(
    "\nブックは作っていません。xdg-utils と表計算ソフト（LibreOffice Calc など）を入れてから、"
    "もう一度「エクセル出力」を押してください。");
// `id` is the text of the record's first field, not a row number. The blank before it is the wide
// U+3000, written as an escape so that it is not mistaken for an ordinary space.
QString recordError(const QString& id) {
    return QStringLiteral("エラー発生\u3000レコードID ") + id;
}

using Cells = std::map<std::pair<int, int>, QString>;
using Widths = std::map<int, double>;

// Remembers everything the export does to the spreadsheet program, and fails on demand.
struct RecordingSpreadsheet : Spreadsheet {
    bool failStart = false;
    bool failRelease = false;
    // An empty list stands for a release that failed before anything was saved, which the export
    // words differently from a failure after saving.
    QStringList savedBeforeFailedRelease; // what the failing release says it saved
    // Called before a cell is written; may throw to make that write fail.
    std::function<void(int row, int column)> beforeCell;
    // Whether the data set's controls were disabled at each write below the title row.
    const Table* watched = nullptr;
    // Holds one entry per successful write in the order of writing; a write refused by beforeCell
    // leaves none.
    std::vector<bool> disabledAtRecordCells;

    // Counts attempts, so a start that fails is included.
    int created = 0;
    int workbooks = 0;
    std::vector<bool> visibleCalls;
    // Keyed by sheet column counted from 1. Setting a column twice keeps the last width.
    Widths widths;
    Cells cells;
    // Set as soon as release() is entered, so it is true for a release that throws as well.
    bool released = false;
    // Nothing in the fake sets this back to false; a test that exports twice with one recorder
    // must do so itself to learn anything from the second run.
    bool destroyed = false;

    // Writes straight into the recorder and keeps nothing itself, so the results outlive the
    // application object that the export destroys.
    struct Sheet : SpreadsheetSheet {
        RecordingSpreadsheet& s;
        explicit Sheet(RecordingSpreadsheet& s) : s(s) {}
        void setColumnWidth(int column, double width) override { s.widths[column] = width; }
        void setCell(int row, int column, const QString& text) override {
            // Runs before anything is recorded: when it throws, the cell is missing from both the
            // cell map and the list of control states, just as if the program had refused it.
            if (s.beforeCell)
                s.beforeCell(row, column);
            // Row 1 holds the titles, so the control states cover the record rows alone. Without a
            // watched table nothing is noted.
            if (row > 1 && s.watched)
                s.disabledAtRecordCells.push_back(s.watched->controlsDisabled());
            s.cells[{row, column}] = text;
        }
    };
    // Owned by the export through the unique_ptr from createApplication(), while the recorder
    // stays with the test. Its destructor is what tells a test that the export let go of the
    // program, also when an exception ended the run.
    struct App : SpreadsheetApp {
        RecordingSpreadsheet& s;
        Sheet sheet{s};
        explicit App(RecordingSpreadsheet& s) : s(s) {}
        ~App() override { s.destroyed = true; }
        void setVisible(bool visible) override { s.visibleCalls.push_back(visible); }
        SpreadsheetSheet& addWorkbook() override {
            ++s.workbooks;
            // The same sheet is returned for each workbook, so cells of a second workbook would
            // land on top of the first; tests look at the workbook count as well.
            return sheet;
        }
        void release() override {
            s.released = true;
            if (s.failRelease)
                throw SpreadsheetStartError(QStringLiteral("no opener"),
                                            s.savedBeforeFailedRelease);
        }
    };

    std::unique_ptr<SpreadsheetApp> createApplication() override {
        ++created;
        if (failStart)
            throw SpreadsheetStartError(QStringLiteral("not installed"));
        return std::make_unique<App>(*this);
    }
};

// Counts how often the export asks for the record count.
struct CountingGrid : TableGrid {
    using TableGrid::TableGrid;
    // Mutable because recordCount() is const in the base class and still has to count.
    mutable int countCalls = 0;
    int recordCount() const override {
        ++countCalls;
        return TableGrid::recordCount();
    }
};

// Carries no key, since fill() numbers the rows. The book id is a QVariant so that a test can
// store a null by passing QVariant().
struct Row {
    QVariant bookId;
    QString title;
};

// A table like the check list with a title column: SNo, Book_ID, Title (30 wide), and a
// calculated field that notes every record the table loads. The grid shows the first three.
struct GridExportTest : ::testing::Test {
    // The members depend on one another in this order: the table uses the connection and the grid
    // points at the table. Being destroyed in reverse, the grid goes before the table and the
    // table before its connection.
    DataFolder folder{false};
    Connection conn{QStringLiteral("c"),
                    QStringLiteral("SQLite"),
                    {QStringLiteral("SQLite.ForceCreateDatabase=True")}};
    Table table{conn, QStringLiteral("FDTable1"), QStringLiteral("T"), QStringLiteral("SNo")};
    CountingGrid grid{&table};
    ScriptedInteraction ui;
    RecordingSpreadsheet sheet;
    std::vector<qint64> loaded;

    // The SQL table has to exist before a test opens `table`, so it is created here, while opening
    // is left to fill(), after the rows are in.
    GridExportTest() {
        conn.setDatabase(folder.file(QStringLiteral("t.db3")));
        conn.execute(QStringLiteral("Create Table T( SNo INTEGER PRIMARY KEY AUTOINCREMENT, "
                                    "Book_ID integer, Title text)"));
        table.addField({.name = QStringLiteral("SNo"),
                        .type = FieldType::AutoInc,
                        .label = QStringLiteral("連番")});
        table.addField({.name = QStringLiteral("Book_ID"), .type = FieldType::Integer});
        table.addField(
            {.name = QStringLiteral("Title"), .type = FieldType::WideMemo, .displayWidth = 30});
        table.addField(
            {.name = QStringLiteral("Seen"), .type = FieldType::Integer, .calculated = true});
        // Stores no value in Seen; the event is used as a probe that tells which records were
        // loaded, by key and in order of loading.
        table.onCalcFields = [this](Table& t) {
            loaded.push_back(t.fieldByName(QStringLiteral("SNo")).asInteger());
        };
        // The numbers at the end are the grid's own widths and do not reach the sheet: 66, 115 and
        // 200 turn into sheet widths 10, 10 and 30, the 30 being the display width of the Title
        // field.
        grid.addColumn({QStringLiteral("SNo"), QStringLiteral("連番"), 66});
        grid.addColumn({QStringLiteral("Book_ID"), QStringLiteral("Book_ID"), 115});
        grid.addColumn({QStringLiteral("Title"), QStringLiteral("書名"), 200});
        sheet.watched = &table;
    }

    // Stores the rows with keys from `firstId` on and opens the table, making its last record
    // current unless `stayOnFirst`.
    void fill(const std::vector<Row>& rows, int firstId = 1, bool stayOnFirst = false) {
        // Keys run on from `firstId` by position: four rows with firstId 3 get the keys 3, 4, 5
        // and 6.
        for (size_t i = 0; i < rows.size(); ++i)
            conn.execute(QStringLiteral("INSERT INTO T(SNo, Book_ID, Title) VALUES(:s, :b, :t)"),
                         {{QStringLiteral("s"), firstId + int(i)},
                          {QStringLiteral("b"), rows[i].bookId},
                          {QStringLiteral("t"), rows[i].title}});
        table.open();
        // Starting on the last record lets a test tell an export that went back to the first
        // record from one that left the position alone.
        if (!stayOnFirst)
            table.last();
    }

    // Replaces the whole list of scripted answers with a single Yes. An exception from the export
    // passes through to the caller, which the tests of failing exports rely on.
    void exportAnsweringYes(Spreadsheet& automation) {
        ui.answers = {Answer::Yes};
        ExportGridToExcel(grid, automation);
    }
};

// The plain successful run. The three rows cover ordinary text, a null number with an empty title,
// and a title that looks like a formula but must arrive unchanged as text.
TEST_F(GridExportTest, CopiesTitlesWidthsAndDisplayTextsAndLeavesTheFirstRecordCurrent) {
    fill({{7, QStringLiteral("銀河鉄道の夜")},
          {QVariant(), QString()},
          {-12, QStringLiteral("=1+1")}});
    exportAnsweringYes(sheet);

    // Exactly one dialog: the question, with no error message after it.
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, Question);
    EXPECT_EQ(ui.shown[0].icon, Icon::Information);
    EXPECT_EQ(ui.shown[0].buttons, Buttons::YesNo);

    EXPECT_EQ(sheet.created, 1);
    EXPECT_EQ(sheet.workbooks, 1);
    // The program is kept hidden while the sheet is filled and shown at the end.
    EXPECT_EQ(sheet.visibleCalls, (std::vector<bool>{false, true}));
    // A field without a display width of its own gets 10; Title brings its 30.
    EXPECT_EQ(sheet.widths, (Widths{{1, 10}, {2, 10}, {3, 30}}));
    // Keys are row and column, both from 1, with the titles in row 1, so record n is found in row
    // n + 1. The null and the empty title of the second record are still written, as empty texts,
    // and therefore have entries.
    const Cells expected{
        {{1, 1}, QStringLiteral("連番")},
        {{1, 2}, QStringLiteral("Book_ID")},
        {{1, 3}, QStringLiteral("書名")},
        {{2, 1}, QStringLiteral("1")},
        {{2, 2}, QStringLiteral("7")},
        {{2, 3}, QStringLiteral("銀河鉄道の夜")},
        {{3, 1}, QStringLiteral("2")},
        {{3, 2}, QString()},
        {{3, 3}, QString()},
        {{4, 1}, QStringLiteral("3")},
        {{4, 2}, QStringLiteral("-12")},
        {{4, 3}, QStringLiteral("=1+1")},
    };
    EXPECT_EQ(sheet.cells, expected);
    EXPECT_TRUE(sheet.released);
    EXPECT_TRUE(sheet.destroyed);

    // The count is asked for once, not again at each step of the walk.
    EXPECT_EQ(grid.countCalls, 1);
    // Three records of three columns make nine writes, all made while the table's controls were
    // disabled.
    EXPECT_EQ(sheet.disabledAtRecordCells, std::vector<bool>(9, true));
    EXPECT_FALSE(table.controlsDisabled());
    // recNo() counts from 0. fill() had left the table on record 2, so 0 shows that the export
    // moved it.
    EXPECT_EQ(table.recNo(), 0);
}

// The added column comes after the three of the fixture and so becomes sheet column 4. Its caption
// needs no field, but width and text do: the width falls back to 10 and the text to an empty one.
TEST_F(GridExportTest, AVisibleColumnWithoutAFieldGetsTheDefaultWidthAndEmptyCells) {
    grid.addColumn({QStringLiteral("NoSuchField"), QStringLiteral("備考"), 50});
    fill({{7, QStringLiteral("x")}});
    exportAnsweringYes(sheet);
    EXPECT_EQ(sheet.widths[4], 10);
    EXPECT_EQ(sheet.cells[std::pair(1, 4)], QStringLiteral("備考"));
    EXPECT_EQ(sheet.cells[std::pair(2, 4)], QString());
}

// One row of the table of grid shapes. `visible` must hold three flags, one for each column of the
// fixture's grid, because the test indexes it from 0 to 2.
struct ShapeCase {
    const char* name;
    std::vector<bool> visible;
    int records;
    Cells cells;
    Widths widths;
};

// GoogleTest finds this overload through the argument's namespace and prints the case by name
// instead of as raw bytes, so it has to stay in the namespace of ShapeCase.
void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

struct GridShapeTest : GridExportTest, ::testing::WithParamInterface<ShapeCase> {};

TEST_P(GridShapeTest, SheetColumnsFollowTheVisibleGridColumnsAndEveryRecordIsPassed) {
    const ShapeCase& c = GetParam();
    for (int i = 0; i < 3; ++i)
        grid.column(i).visible = c.visible[size_t(i)];
    // Record i gets book id i and the letter i places after 'a': two records are (0, a) and (1,
    // b), with keys 1 and 2.
    std::vector<Row> rows;
    for (int i = 0; i < c.records; ++i)
        rows.push_back({i, QString(QChar(u'a' + i))});
    // Staying on the first record matters here: going to the last one would load records before
    // the export does. Clearing the list afterwards leaves in it just what is loaded from the
    // export on.
    fill(rows, 1, true);
    loaded.clear();

    exportAnsweringYes(sheet);

    EXPECT_EQ(sheet.cells, c.cells);
    EXPECT_EQ(sheet.widths, c.widths);
    EXPECT_TRUE(sheet.released);
    // An empty table has no current record and reports -1; otherwise the export ends on the first
    // record.
    EXPECT_EQ(table.recNo(), c.records ? 0 : -1);
    // Opening loaded the first record; every other one is loaded by the walk alone.
    for (qint64 id = 2; id <= c.records; ++id)
        EXPECT_NE(std::find(loaded.begin(), loaded.end(), id), loaded.end()) << "record " << id;
}

// The last argument turns each case name into part of the test name, so the names must be unique
// and free of blanks and punctuation. In the second case Book_ID is hidden and Title moves up,
// taking its width of 30 to sheet column 2. In the third, three records are walked although no
// cell is written.
INSTANTIATE_TEST_SUITE_P(
    Shapes, GridShapeTest,
    ::testing::Values(ShapeCase{"EmptyDataSetGivesTheTitleRowOnly",
                                {true, true, true},
                                0,
                                {{{1, 1}, QStringLiteral("連番")},
                                 {{1, 2}, QStringLiteral("Book_ID")},
                                 {{1, 3}, QStringLiteral("書名")}},
                                {{1, 10}, {2, 10}, {3, 30}}},
                      ShapeCase{"HiddenSecondColumnSendsTheThirdToSheetColumn2",
                                {true, false, true},
                                2,
                                {{{1, 1}, QStringLiteral("連番")},
                                 {{1, 2}, QStringLiteral("書名")},
                                 {{2, 1}, QStringLiteral("1")},
                                 {{2, 2}, QStringLiteral("a")},
                                 {{3, 1}, QStringLiteral("2")},
                                 {{3, 2}, QStringLiteral("b")}},
                                {{1, 10}, {2, 30}}},
                      ShapeCase{
                          "NoVisibleColumnLeavesTheSheetEmpty", {false, false, false}, 3, {}, {}}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// A refused cell costs the rest of its record, not the rest of the export, and brings one message
// however many cells would have failed.
TEST_F(GridExportTest, AFailingRecordIsReportedOnceByItsFirstFieldAndTheExportGoesOn) {
    // Keys 3..6 on rows 2..5, so the key differs from the record and row numbers.
    fill({{10, QStringLiteral("a")},
          {11, QStringLiteral("b")},
          {12, QStringLiteral("c")},
          {13, QStringLiteral("d")}},
         3);
    // In row 3 the second cell fails, after the first has been written. In row 5 any cell would
    // fail, so the record is lost at its first one.
    sheet.beforeCell = [](int row, int column) {
        if ((row == 3 && column == 2) || row == 5)
            throw SpreadsheetError(QStringLiteral("cell refused"));
    };
    exportAnsweringYes(sheet);

    // The messages name the keys 4 and 6, the first fields of the records in rows 3 and 5.
    EXPECT_EQ(ui.texts(), (QStringList{Question, recordError(QStringLiteral("4")),
                                       recordError(QStringLiteral("6"))}));
    EXPECT_EQ(ui.shown[1].icon, Icon::None);
    // Row 3 keeps the key written before the failure and nothing after it, row 4 is complete
    // again, and row 5 is absent.
    const Cells expected{
        {{1, 1}, QStringLiteral("連番")}, {{1, 2}, QStringLiteral("Book_ID")},
        {{1, 3}, QStringLiteral("書名")}, {{2, 1}, QStringLiteral("3")},
        {{2, 2}, QStringLiteral("10")},   {{2, 3}, QStringLiteral("a")},
        {{3, 1}, QStringLiteral("4")},    {{4, 1}, QStringLiteral("5")},
        {{4, 2}, QStringLiteral("12")},   {{4, 3}, QStringLiteral("c")},
    };
    EXPECT_EQ(sheet.cells, expected);
    EXPECT_TRUE(sheet.released);
    EXPECT_EQ(table.recNo(), 0);
    EXPECT_FALSE(table.controlsDisabled());
}

// The table stays on its last record, number 1 counted from 0, so declining does not even move the
// cursor.
TEST_F(GridExportTest, NoAtTheQuestionDoesNothing) {
    fill({{7, QStringLiteral("a")}, {8, QStringLiteral("b")}});
    ui.answers = {Answer::No};
    ExportGridToExcel(grid, sheet);
    EXPECT_EQ(ui.texts(), QStringList{Question});
    EXPECT_EQ(sheet.created, 0);
    EXPECT_EQ(table.recNo(), 1);
}

// The program is started before the walk begins: after a failed start there is no workbook and the
// table is still on its last record. The error is turned into a message and does not reach the
// caller.
TEST_F(GridExportTest, ASpreadsheetProgramThatCannotStartIsReported) {
    fill({{7, QStringLiteral("a")}, {8, QStringLiteral("b")}});
    sheet.failStart = true;
    exportAnsweringYes(sheet);
    EXPECT_EQ(ui.texts(), (QStringList{Question, CannotStart + u"not installed" + NothingMade}));
    EXPECT_EQ(ui.shown[1].icon, Icon::None);
    EXPECT_EQ(sheet.workbooks, 0);
    EXPECT_EQ(table.recNo(), 1);
    EXPECT_FALSE(table.controlsDisabled());
}

// The ending of the message depends on the list of saved files carried by the error: with an empty
// list the user is told that no workbook was made, otherwise where it lies and to open it by hand.
TEST_F(GridExportTest, AWorkbookThatCannotBeShownAtTheEndIsReportedWithWhereItWasSaved) {
    struct Case {
        const char* name;
        QStringList saved;
        QString text;
    } cases[] = {
        {"nothing saved", {}, CannotStart + u"no opener" + NothingMade},
        {"one workbook saved",
         {QStringLiteral("/home/lib/Documents/図書点検_20240102_030405.xlsx")},
         CannotStart + u"no opener" +
             QStringLiteral("\nブックは /home/lib/Documents/図書点検_20240102_030405.xlsx "
                            "に保存しました。表計算ソフトで開いてください。")},
    };
    fill({{7, QStringLiteral("a")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        // The recorder is shared by both rounds, and the first one leaves this true; without the
        // reset the check below would prove nothing in the second.
        sheet.destroyed = false;
        sheet.failRelease = true;
        sheet.savedBeforeFailedRelease = c.saved;
        exportAnsweringYes(sheet);
        EXPECT_EQ(ui.texts(), (QStringList{Question, c.text}));
        EXPECT_TRUE(sheet.destroyed);
    }
}

// Covers two errors that are not reported per record but passed to the caller: one from the data
// set during the walk and one from the title row. Both must enable the controls again and destroy
// the application without calling release().
TEST_F(GridExportTest, AnErrorOutsideTheRecordCellsEndsTheExportAndCleansUp) {
    fill({{7, QStringLiteral("a")}, {8, QStringLiteral("b")}});
    // Losing the data set mid-walk makes moving to the next record fail.
    sheet.beforeCell = [this](int row, int) {
        if (row == 2)
            table.close();
    };
    EXPECT_THROW(exportAnsweringYes(sheet), DbError);
    EXPECT_FALSE(table.controlsDisabled());
    EXPECT_TRUE(sheet.destroyed);
    EXPECT_FALSE(sheet.released);

    // A fresh recorder, because the first one already has `destroyed` set. It watches no table, so
    // it notes no control states.
    RecordingSpreadsheet titleFails;
    titleFails.beforeCell = [](int row, int) {
        // The same error type is shown as a message when it comes from a record's cell; in the
        // title row it ends the export.
        if (row == 1)
            throw SpreadsheetError(QStringLiteral("title refused"));
    };
    // The first half closed the table, so it has to be opened again.
    table.open();
    EXPECT_THROW(exportAnsweringYes(titleFails), SpreadsheetError);
    EXPECT_FALSE(table.controlsDisabled());
    EXPECT_TRUE(titleFails.destroyed);
    EXPECT_FALSE(titleFails.released);
    // Only the hiding call was made: a failed export does not bring the program to the front.
    EXPECT_EQ(titleFails.visibleCalls, std::vector<bool>{false});
}

// ---- the real workbook ----

QByteArray readPart(const QString& file, const QString& part) {
    // With -p, unzip writes the part to its standard output and leaves no files behind. The wait
    // has no time limit. If unzip cannot start, the result is empty.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, part});
    unzip.waitForFinished(-1);
    return unzip.readAllStandardOutput();
}

// A cell without a stored value has no entry in `cells`, which differs from the recording fake,
// where an empty write does leave one.
struct SheetContent {
    std::map<QString, QString> cells; // "A1" -> text
    Widths widths;
    bool anyNonString = false; // a number or formula cell
};

// Works in two passes, because a text cell in the xlsx format holds just an index into a shared
// list of strings: the list is read first, then the sheet. A cell B2 of type s with the value 3
// gets the fourth string. A part that is missing or cut short makes the reader report its end, so
// the loops finish with whatever was read.
SheetContent readWorkbook(const QString& file) {
    QStringList strings;
    QXmlStreamReader ss(readPart(file, QStringLiteral("xl/sharedStrings.xml")));
    while (!ss.atEnd()) {
        if (ss.readNext() != QXmlStreamReader::StartElement || ss.name() != u"si")
            continue;
        QString text;
        // One shared string may be split into several t elements, which are joined here. The
        // atEnd() test keeps broken input from looping for good.
        while (!ss.atEnd() &&
               !(ss.readNext() == QXmlStreamReader::EndElement && ss.name() == u"si"))
            if (ss.isStartElement() && ss.name() == u"t")
                text += ss.readElementText();
        strings << text;
    }

    SheetContent out;
    QXmlStreamReader ws(readPart(file, QStringLiteral("xl/worksheets/sheet1.xml")));
    QString ref;
    while (!ws.atEnd()) {
        if (ws.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = ws.attributes();
        if (ws.name() == u"col") {
            // One col element can describe a run of columns: min 1 and max 2 give the same width
            // to columns 1 and 2.
            for (int c = a.value(QStringLiteral("min")).toInt();
                 c <= a.value(QStringLiteral("max")).toInt(); ++c)
                out.widths[c] = a.value(QStringLiteral("width")).toDouble();
        } else if (ws.name() == u"c") {
            // Remembered until the v element inside the cell is reached, which has no reference of
            // its own.
            ref = a.value(QStringLiteral("r")).toString();
            // A cell without a type attribute counts as well, since numbers are stored that way.
            if (a.value(QStringLiteral("t")) != u"s")
                out.anyNonString = true;
        } else if (ws.name() == u"v") {
            // value() gives an empty text for an index outside the list instead of failing on it.
            out.cells[ref] = strings.value(ws.readElementText().toInt());
        } else if (ws.name() == u"f") {
            out.anyNonString = true;
        }
    }
    return out;
}

// The spreadsheet program stores a column width with the padding of its standard font.
void expectWidths(const Widths& stored, const Widths& characters) {
    // The sizes are compared first, so that an extra stored column is noticed too. A requested
    // width of 10 accepts a stored 10.7 but not 11.
    ASSERT_EQ(stored.size(), characters.size());
    for (const auto& [column, width] : characters) {
        EXPECT_GE(stored.at(column), width) << "column " << column;
        EXPECT_LT(stored.at(column), width + 1) << "column " << column;
    }
}

// `out` must be declared before `xlsx`, whose options read its path. The fixed clock makes the
// file name predictable: 2 January 2024, 03:04:05 becomes 20240102_030405.
struct XlsxExportTest : GridExportTest {
    QTemporaryDir out;
    XlsxSpreadsheet xlsx{{.folder = out.path(),
                          .opener = QStringLiteral("true"), // harmless stand-in for xdg-open
                          .clock = [] {
                              return QDateTime({2024, 1, 2}, {3, 4, 5});
                          }}};
    const QString savedName = QStringLiteral("図書点検_20240102_030405.xlsx");

    void SetUp() override {
        // Skipping in SetUp() keeps the test body from running, so this applies to each test of
        // the fixture, including those that do not read a workbook.
        if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
            GTEST_SKIP() << "unzip is needed to read the workbook back";
    }
    QStringList filesInOut() const { return QDir(out.path()).entryList(QDir::Files); }
};

// With Book_ID hidden, Title lands in column B. The second record has an empty title, so A3 is
// present and B3 is not. The text =1+1 has to come back as a string, which `anyNonString`
// confirms.
TEST_F(XlsxExportTest, WritesAWorkbookWithTitlesWidthsAndTextsUnderAFreshName) {
    grid.column(1).visible = false;
    fill({{7, QStringLiteral("銀河鉄道の夜")},
          {QVariant(), QString()},
          {3, QStringLiteral("=1+1")}});
    exportAnsweringYes(xlsx);

    EXPECT_EQ(ui.texts(), QStringList{Question});
    ASSERT_EQ(xlsx.savedFiles(), QStringList{out.filePath(savedName)});
    const SheetContent content = readWorkbook(xlsx.savedFiles()[0]);
    const std::map<QString, QString> expected{
        {QStringLiteral("A1"), QStringLiteral("連番")},
        {QStringLiteral("B1"), QStringLiteral("書名")},
        {QStringLiteral("A2"), QStringLiteral("1")},
        {QStringLiteral("B2"), QStringLiteral("銀河鉄道の夜")},
        {QStringLiteral("A3"), QStringLiteral("2")},
        {QStringLiteral("A4"), QStringLiteral("3")},
        {QStringLiteral("B4"), QStringLiteral("=1+1")},
    };
    EXPECT_EQ(content.cells, expected);
    EXPECT_FALSE(content.anyNonString);
    expectWidths(content.widths, {{1, 10}, {2, 30}});

    // A second export in the same second keeps the first workbook.
    const QByteArray first =
        readPart(out.filePath(savedName), QStringLiteral("xl/sharedStrings.xml"));
    // The export left the table on its first record, so the last one is fetched again. Changing
    // its title makes the two workbooks differ, and an overwritten first file would show in its
    // strings.
    table.last();
    table.edit();
    table.fieldByName(QStringLiteral("Title")).setValue(QStringLiteral("changed"));
    table.post();
    exportAnsweringYes(xlsx);
    // Both exports see the same second from the fixed clock; the second name gets the suffix _2.
    // savedFiles() goes on growing across exports, so this one is entry 1.
    EXPECT_EQ(xlsx.savedFiles().value(1),
              out.filePath(QStringLiteral("図書点検_20240102_030405_2.xlsx")));
    EXPECT_EQ(readPart(out.filePath(savedName), QStringLiteral("xl/sharedStrings.xml")), first);
    EXPECT_EQ(readWorkbook(xlsx.savedFiles().value(1)).cells[QStringLiteral("B4")],
              QStringLiteral("changed"));
}

// 40000 characters are more than the 32767 an Excel cell can hold. The record is number 2 and lies
// in row 3: its key and book id are written before the title fails, and row 4 follows as usual.
TEST_F(XlsxExportTest, ATextTooLongForACellIsReportedForItsRecord) {
    fill({{7, QStringLiteral("a")}, {8, QString(40000, u'x')}, {9, QStringLiteral("c")}});
    exportAnsweringYes(xlsx);

    EXPECT_EQ(ui.texts(), (QStringList{Question, recordError(QStringLiteral("2"))}));
    ASSERT_EQ(xlsx.savedFiles().size(), 1);
    SheetContent content = readWorkbook(xlsx.savedFiles()[0]);
    EXPECT_EQ(content.cells[QStringLiteral("B3")], QStringLiteral("8"));
    // Uses count(), because indexing the map would create the entry being looked for.
    EXPECT_EQ(content.cells.count(QStringLiteral("C3")), 0u);
    EXPECT_EQ(content.cells[QStringLiteral("C4")], QStringLiteral("c"));
}

// The opener is looked up when the application is created, so its absence is reported before there
// is anything to save, and the folder stays empty. No clock is given, as no file name is ever
// formed.
TEST_F(XlsxExportTest, WithoutTheOpenerTheProgramCannotStartAndNothingIsSaved) {
    XlsxSpreadsheet noOpener{
        {.folder = out.path(), .opener = QStringLiteral("no-such-opener-xlsx")}};
    fill({{7, QStringLiteral("a")}});
    exportAnsweringYes(noOpener);
    EXPECT_EQ(
        ui.texts(),
        (QStringList{Question,
                     CannotStart + QStringLiteral(
                                       "表計算ソフトを開くプログラム no-such-opener-xlsx "
                                       "が見つかりません。\nブックは作っていません。"
                                       "xdg-utils と表計算ソフト（LibreOffice Calc など）を"
                                       "入れてから、もう一度「エクセル出力」を押してください。")}));
    EXPECT_TRUE(filesInOut().isEmpty());
}

// An opener of the test's own: a shell script with `body` after its first line.
void writeOpener(const QString& path, const QByteArray& body) {
    // The file is closed when `script` goes out of scope, which must happen before it is run:
    // Linux refuses to execute a file that is still open for writing. An empty body gives a script
    // that ends successfully at once.
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body);
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

// xdg-open starts, finds no program for the workbook and ends with an error: the user learns
// which workbook was saved, that it was not opened, and what to do.
TEST_F(XlsxExportTest, AnOpenerThatFindsNoProgramIsToldWithTheWorkbook) {
    int argc = 0;
    QCoreApplication app(argc, nullptr); // the opener's end is heard through the event loop
    QTemporaryDir bin;
    const QString opener = bin.filePath(QStringLiteral("xdg-open"));
    // Both parts come back in the message: exit code 3 in its text and the error output as its
    // last line.
    writeOpener(opener, "echo 'xdg-open: no method available for opening' >&2\nexit 3\n");
    XlsxSpreadsheet failing{{.folder = out.path(), .opener = opener, .clock = [] {
                                 return QDateTime({2024, 1, 2}, {3, 4, 5});
                             }}};
    fill({{7, QStringLiteral("a")}});
    exportAnsweringYes(failing);
    QElapsedTimer waited;
    waited.start();
    // Runs the event loop until the second message arrives, for at most ten seconds, so that a
    // message that does not come ends in a failed check and not in a hanging test.
    while (ui.texts().size() < 2 && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(ui.texts().size(), 2);
    EXPECT_EQ(ui.texts()[1],
              QStringLiteral("ブック %1 は保存しましたが、表計算ソフトで開けませんでした（%2 が終了"
                             "コード 3 で終わりました）。\nLibreOffice Calc などの表計算ソフトを入"
                             "れて、このファイルを開いてください。\nxdg-open: no method available "
                             "for opening")
                  .arg(out.filePath(savedName), opener));
    // The workbook is kept although it could not be opened, since the message sends the user to
    // it.
    EXPECT_EQ(filesInOut(), QStringList{savedName});
}

// Uses the application directly, since the opener has to vanish between the check at creation and
// the start at release, a moment the export gives no access to.
TEST_F(XlsxExportTest, AnOpenerLostAfterTheCheckNamesTheWorkbookItCouldNotShow) {
    QTemporaryDir bin;
    const QString opener = bin.filePath(QStringLiteral("opener"));
    writeOpener(opener, "");
    XlsxSpreadsheet vanishing{{.folder = out.path(), .opener = opener, .clock = [] {
                                   return QDateTime({2024, 1, 2}, {3, 4, 5});
                               }}};
    auto app = vanishing.createApplication();
    // Must come after createApplication(), which looks for the opener and would throw without it,
    // and before release(), which starts it.
    QFile::remove(opener);
    app->setVisible(true);
    app->addWorkbook().setCell(1, 1, QStringLiteral("x"));
    try {
        app->release();
        ADD_FAILURE() << "a workbook that could not be shown went unreported";
    } catch (const SpreadsheetStartError& e) {
        // The error carries the path of the workbook, which was saved before the opener was tried;
        // the export builds its message from this list.
        EXPECT_EQ(e.savedFiles(), QStringList{out.filePath(savedName)});
    }
    EXPECT_EQ(readWorkbook(out.filePath(savedName)).cells[QStringLiteral("A1")],
              QStringLiteral("x"));
}

// Each block ends the life of its application. Becoming visible decides whether the destructor
// saves: the hidden one drops its workbook, the shown one writes it even without release().
TEST_F(XlsxExportTest, OnlyAnApplicationThatBecameVisibleLeavesAWorkbook) {
    {
        auto hidden = xlsx.createApplication();
        hidden->addWorkbook().setCell(1, 1, QStringLiteral("x"));
    }
    EXPECT_TRUE(filesInOut().isEmpty());
    {
        auto shown = xlsx.createApplication();
        shown->setVisible(true);
        shown->addWorkbook().setCell(1, 1, QStringLiteral("x"));
    } // dropped without release(), as on an error path
    EXPECT_EQ(filesInOut(), QStringList{savedName});
    EXPECT_EQ(readWorkbook(out.filePath(savedName)).cells[QStringLiteral("A1")],
              QStringLiteral("x"));
}

// Without a folder in the options, the place is chosen from the user's home, so the test changes
// the environment of the whole process and puts it back at the end.
TEST_F(XlsxExportTest, SavesInTheDocumentsFolderOrElseTheDataFolder) {
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    // Qt reads the user's own documents folder from a file in the configuration directory; leaving
    // this variable set could send the workbook to a real folder instead of the one below the
    // temporary home.
    qunsetenv("XDG_CONFIG_HOME");
    QTemporaryDir fakeHome;
    XlsxSpreadsheet byDefault{{.opener = QStringLiteral("true"), .clock = [] {
                                   return QDateTime({2024, 1, 2}, {3, 4, 5});
                               }}};
    struct Case {
        const char* name;
        QString home;
        QString expectedFolder;
    };
    // A home that is a file has no documents folder that could be created.
    QFile(fakeHome.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
    const std::vector<Case> cases{
        {"documents", fakeHome.path(), fakeHome.filePath(QStringLiteral("Documents"))},
        {"data folder", fakeHome.filePath(QStringLiteral("file")), folder.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the application is created, so that each round sees its own home folder.
        qputenv("HOME", QFile::encodeName(c.home));
        auto app = byDefault.createApplication();
        app->setVisible(true);
        app->addWorkbook().setCell(1, 1, QStringLiteral("x"));
        app->release();
        // One program object serves both rounds, so the newest entry is the one from this round.
        EXPECT_EQ(QFileInfo(byDefault.savedFiles().constLast()).absolutePath(),
                  QDir(c.expectedFolder).absolutePath());
    }
    // Later tests run in the same process and need the old values. `config` is null when the
    // variable was not set, and then it stays unset.
    qputenv("HOME", home);
    if (!config.isNull())
        qputenv("XDG_CONFIG_HOME", config);
}

} // namespace
