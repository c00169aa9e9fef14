/*
 * Writes the results of a stock-take as CSV or as a workbook, and holds the file handling the
 * provisional list's export shares. WriteFileAtomically asks the user, opens a temporary file,
 * runs the writer it was given and commits. The CSV writer sends its lines to that file in blocks,
 * while a workbook is first finished in a temporary folder, read back by CloseWorkbook and passed
 * on in one piece. Sheet keeps the current row and column for the workbook writers, which fill
 * cells from left to right, call nextRow() between rows and finish() last.
 */
#include "exchange/StockExport.h"

#include "data/Csv.h"
#include "data/DbError.h"
#include "exchange/SheetColumns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using Column = StockResults::Column;
using Section = StockResults::Section;

// Lines are encoded and written in blocks of about this many characters.
constexpr qsizetype WriteBlock = 32 * 1024;

QString nativeName(const QString& fileName) {
    return QDir::toNativeSeparators(fileName);
}

// One leading minus is allowed: "-12" passes, "12.5" does not. An empty text passes too, because
// all_of over nothing is true; the workbook writers therefore test for it first, and the CSV
// writer turns it into an empty field.
bool isWholeNumber(const QString& text) {
    const qsizetype start = text.startsWith(u'-') ? 1 : 0;
    return std::all_of(text.begin() + start, text.end(),
                       [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Every column any of `sections` has, in one fixed order.
std::vector<Column> unionOfColumns(const std::vector<Section>& sections) {
    std::vector<Column> out;
    // This list sets the order of the columns when several sections are written. A column missing
    // from it would be left out of such a file even if a section has it.
    for (const Column c :
         {Column::Scans, Column::Number, Column::Title, Column::Author, Column::CallNumber,
          Column::Place, Column::State, Column::ScanCount, Column::Between, Column::Off})
        for (const Section s : sections) {
            const auto& columns = StockResults::columns(s);
            if (std::find(columns.begin(), columns.end(), c) != columns.end()) {
                out.push_back(c);
                // One section with the column is enough; going on would list it once more for each
                // further section.
                break;
            }
        }
    return out;
}

void writeCsv(const StockResults& results, const std::vector<Section>& sections, QIODevice& out) {
    // With no section at all this is true as well, which keeps front() from being called on an
    // empty list; the file then holds just the heading "区分".
    const bool labelled = sections.size() != 1;
    const std::vector<Column> columns =
        labelled ? unionOfColumns(sections) : StockResults::columns(sections.front());
    QString block;
    // Called at line ends only, so each block handed to the encoder consists of whole lines.
    const auto flush = [&] {
        out.write(CSVEncode(block));
        block.truncate(0);
    };
    const auto endLine = [&] {
        block += QStringLiteral("\r\n");
        // The limit is tested after the line is complete, so a block can be longer than WriteBlock
        // by part of its last line.
        if (block.size() >= WriteBlock)
            flush();
    };

    QStringList header;
    if (labelled)
        header << CSVQuoted(QStringLiteral("区分"));
    for (const Column c : columns)
        header << CSVQuoted(StockResults::columnTitle(c));
    block += header.join(u',');
    endLine();
    for (const Section s : sections) {
        const QString label = CSVQuoted(StockResults::title(s));
        const auto& own = StockResults::columns(s);
        // Tells the section's own columns from those that are there for another section; cell() is
        // asked for the former only.
        const auto has = [&](Column c) {
            return std::find(own.begin(), own.end(), c) != own.end();
        };
        for (size_t i = 0; i < results.count(s); ++i) {
            // The comma goes before every field but the first, so empty fields still count and
            // each line has as many fields as the header.
            bool first = true;
            const auto field = [&](const QString& value) {
                if (!first)
                    block += u',';
                first = false;
                block += value;
            };
            if (labelled)
                field(label);
            for (const Column c : columns) {
                if (!has(c)) {
                    field(QString()); // a column of another section
                    continue;
                }
                const QString value = results.cell(s, i, c);
                // A numeric column may still hold something other than a whole number; that value
                // is quoted like any text.
                field(StockResults::isNumeric(c) && isWholeNumber(value) ? value
                                                                         : CSVQuotedText(value));
            }
            endLine();
        }
    }
    // Writes what is left below the block size, which for a short result is the whole file.
    flush();
}

// ---- workbook ----

struct WorkbookDeleter {
    // Runs when an exception ends the building early. On the normal way the pointer has been
    // released to CloseWorkbook and is empty by then.
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookDeleter>;

// Sheets are written in constant-memory mode: row by row, each row left to right. Each column
// is as wide as its cells need once the sheet is done.
class Sheet {
public:
    Sheet(lxw_workbook* book, const QString& name, int titleColumn = -1) : columns_(titleColumn) {
        // The library gives null for a name it refuses, such as one already used in the workbook
        // or longer than 31 characters.
        sheet_ = workbook_add_worksheet(book, name.toUtf8().constData());
        if (!sheet_)
            throw DbError(QStringLiteral("シート %1 を作成できません。").arg(name));
    }
    // The widths and the pages, once every row is written.
    void finish() { columns_.apply(sheet_); }

    void text(const QString& value, lxw_format* format = nullptr) {
        // The width must be noted before the write, which moves column_ on to the next cell.
        columns_.note(column_, value);
        // Always a string, never a formula: a title that starts with "=" stays a title.
        check(worksheet_write_string(sheet_, row_, column_++, value.toUtf8().constData(), format));
    }
    void number(double value) {
        // The width is taken from the number as text, without decimals when it is whole and with
        // one otherwise: 40 counts as "40", 87.5 as "87.5".
        columns_.note(column_, QString::number(value, 'f', value == std::floor(value) ? 0 : 1));
        check(worksheet_write_number(sheet_, row_, column_++, value, nullptr));
    }
    void cell(Column c, const QString& value) {
        // An empty value stays an empty text; as a number it would show up as 0.
        if (StockResults::isNumeric(c) && !value.isEmpty() && isWholeNumber(value))
            number(value.toDouble());
        else
            text(value);
    }
    void nextRow() {
        // Tested before the step, so row_ never reaches LXW_ROW_MAX and the last row allowed is
        // one below it.
        if (row_ + 1 >= LXW_ROW_MAX)
            throw DbError(
                QStringLiteral("行が多すぎて1枚のシートに入りません。CSVで出力してください。"));
        ++row_;
        column_ = 0;
    }

private:
    static void check(lxw_error e) {
        if (e != LXW_NO_ERROR)
            throw DbError(QStringLiteral("ブックを作成できません: %1")
                              .arg(QString::fromUtf8(lxw_strerror(e))));
    }

    // Belongs to the workbook and is freed with it, so a Sheet must not be used after the workbook
    // is closed.
    lxw_worksheet* sheet_ = nullptr;
    lxw_row_t row_ = 0;
    lxw_col_t column_ = 0;
    SheetColumns columns_;
};

void writeSummary(lxw_workbook* book, lxw_format* bold, const StockResults& r) {
    Sheet sheet(book, QStringLiteral("集計"));
    sheet.text(QStringLiteral("範囲"), bold);
    sheet.text(r.scopeLabel());
    // The first call ends the scope line and the second leaves one empty row before the table.
    sheet.nextRow();
    sheet.nextRow();
    for (const QString& title :
         {QStringLiteral("分類"), QStringLiteral("所蔵"), QStringLiteral("確認済み"),
          QStringLiteral("貸出中"), QStringLiteral("未確認"), QStringLiteral("確認率(%)")})
        sheet.text(title, bold);
    // Starts a new row itself, so it can follow the headings or another count directly.
    const auto countRow = [&](const QString& name, const StockResults::Count& c) {
        sheet.nextRow();
        sheet.text(name);
        for (const qint64 n : {c.held, c.confirmed, c.onLoan, c.missing()})
            sheet.number(double(n));
        // Rounded to one decimal: 66.666 becomes 666.66, then 667, then 66.7.
        sheet.number(std::round(c.percent() * 10.0) / 10.0);
    };
    for (int k = 0; k < 10; ++k)
        countRow(StockResults::className(k), r.classes()[size_t(k)]);
    countRow(QStringLiteral("合計"), r.total());
    sheet.nextRow();
    sheet.nextRow();
    sheet.text(QStringLiteral("区分"), bold);
    sheet.text(QStringLiteral("件数"), bold);
    for (const Section s : StockResults::Sections) {
        sheet.nextRow();
        sheet.text(StockResults::title(s));
        sheet.number(double(r.count(s)));
    }
    sheet.finish();
}

void writeSection(lxw_workbook* book, lxw_format* bold, const StockResults& r, Section s) {
    const auto& columns = StockResults::columns(s);
    // The position of the title among this section's columns limits its width in SheetColumns. A
    // section without a title passes -1, which matches no column.
    const auto title = std::find(columns.begin(), columns.end(), Column::Title);
    Sheet sheet(book, StockResults::title(s),
                title == columns.end() ? -1 : int(title - columns.begin()));
    for (const Column c : columns)
        sheet.text(StockResults::columnTitle(c), bold);
    for (size_t i = 0; i < r.count(s); ++i) {
        // The row moves on before each entry, so a section without entries keeps just its title
        // row.
        sheet.nextRow();
        for (const Column c : columns)
            sheet.cell(c, r.cell(s, i, c));
    }
    sheet.finish();
}

void writeHistorySection(lxw_workbook* book, lxw_format* bold, const StockHistory::Comparison& h,
                         StockHistory::Section s) {
    const QStringList titles = StockHistory::columnTitles(s);
    // indexOf gives -1 when the section has no such heading, which again means no title column.
    Sheet sheet(book, StockHistory::title(s), int(titles.indexOf(QStringLiteral("書名"))));
    for (const QString& t : titles)
        sheet.text(t, bold);
    for (const StockHistory::Row& row : h.rows(s)) {
        sheet.nextRow();
        for (int i = 0; i < titles.size(); ++i) {
            const QString value = StockHistory::cell(row, s, i);
            // The same choice as in Sheet::cell(), which takes a StockResults column and so cannot
            // serve the history's numbered ones.
            if (StockHistory::isNumeric(s, i) && !value.isEmpty() && isWholeNumber(value))
                sheet.number(value.toDouble());
            else
                sheet.text(value);
        }
    }
    sheet.finish();
}

QByteArray workbookBytes(const StockResults& r, const StockHistory::Comparison* history) {
    QTemporaryDir temp;
    if (!temp.isValid())
        throw DbError(QStringLiteral("一時フォルダを作成できません: %1").arg(temp.errorString()));
    const QString file = temp.filePath(QStringLiteral("results.xlsx"));
    QByteArray tmpdir = QFile::encodeName(temp.path());
    // Constant-memory mode, with the library's temporary files in the same folder as the workbook,
    // so they go with it.
    lxw_workbook_options options{LXW_TRUE, tmpdir.data(), LXW_FALSE};
    WorkbookPtr book(workbook_new_opt(QFile::encodeName(file).constData(), &options));
    if (!book)
        throw DbError(QStringLiteral("ブックを作成できません。"));
    lxw_format* bold = workbook_add_format(book.get());
    format_set_bold(bold);
    // Sheets appear in the order they are added: the summary, the sections, then the history.
    writeSummary(book.get(), bold, r);
    for (const Section s : StockResults::Sections)
        writeSection(book.get(), bold, r, s);
    if (history)
        for (const StockHistory::Section s : StockHistory::Sections)
            writeHistorySection(book.get(), bold, *history, s);
    // The file has to be read before this function ends, because `temp` then removes the folder.
    return CloseWorkbook(book.release(), file);
}

} // namespace

// Takes over the workbook, so a caller holding it in a smart pointer must release it first. The
// file is complete only after the close, which is why it is opened for reading afterwards.
QByteArray CloseWorkbook(lxw_workbook* book, const QString& file) {
    // workbook_close frees the workbook whatever it returns.
    const lxw_error e = workbook_close(book);
    if (e != LXW_NO_ERROR)
        throw DbError(
            QStringLiteral("ブックを書き込めません: %1").arg(QString::fromUtf8(lxw_strerror(e))));
    QFile written(file);
    if (!written.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("ブックを読めません: %1").arg(written.errorString()));
    return written.readAll();
}

namespace {

// Why a file was not written, for the librarian: the disk's space when it is short, the
// system's own text as a detail.
QString notWritten(const QString& lead, const QString& fileName, const QSaveFile& file) {
    // The folder is asked, not the file, since the file may not exist yet.
    const QStorageInfo disk(QFileInfo(fileName).absolutePath());
    // Less than 1 MiB free counts as full. If the disk cannot be determined, the general advice is
    // given.
    const bool full = disk.isValid() && disk.bytesAvailable() < 1024 * 1024;
    QString text =
        lead.arg(nativeName(fileName)) +
        (full ? QStringLiteral("ディスクの空きがありません。不要なファイルを消すか別の"
                               "場所を選んで、もう一度出力してください。")
              : QStringLiteral("書き込める場所かを確かめて、もう一度出力してください。"));
    // Qt's "unknown error" says nothing more.
    if (file.error() != QFileDevice::NoError && file.error() != QFileDevice::UnspecifiedError)
        text += QStringLiteral("\r\n詳細: ") + file.errorString();
    return text;
}

} // namespace

bool WriteFileAtomically(const QString& fileName, const std::function<void(QIODevice&)>& write) {
    // The question comes before anything is opened, so a refusal leaves no trace on the disk.
    if (!MayReplaceFile(fileName))
        return false;
    QSaveFile file(fileName);
    // Unbuffered: QSaveFile commits over a buffered write the disk refused, and a full disk
    // would leave an empty file in place of the old one, reported as written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw DbError(notWritten(QStringLiteral("ファイル「%1」を作れません。"), fileName, file),
                      "EFCreateError");
    // An exception from `write` leaves before the commit; QSaveFile then drops its temporary file
    // and the old one remains.
    write(file);
    // A failed write leaves the file in error, and commit() then keeps the old one.
    if (!file.commit())
        throw DbError(notWritten(QStringLiteral("ファイル「%1」に書き込めませんでした（前からあった"
                                                "ファイルは変わっていません）。"),
                                 fileName, file),
                      "EWriteError");
    return true;
}

bool StockResultsToCSV(const StockResults& results, const std::vector<Section>& sections,
                       const QString& fileName) {
    return WriteFileAtomically(fileName, [&](QIODevice& out) { writeCsv(results, sections, out); });
}

bool StockResultsToXlsx(const StockResults& results, const QString& fileName,
                        const StockHistory::Comparison* history) {
    // The workbook is complete in memory before its first byte goes to the file.
    return WriteFileAtomically(fileName,
                               [&](QIODevice& out) { out.write(workbookBytes(results, history)); });
}
