/*
 * Turns the provisional list into CSV text or a workbook with the same columns: the book-record
 * fields by index, then the day and the sequence number. headings() names the columns and each
 * writer lays out its cells in that order by itself, so a new column has to go into all three.
 * Both public functions hand a callback to WriteFileAtomically, which runs it only after the user
 * has agreed to replace an existing file. A DbError thrown while the content is being built passes
 * through there before the commit, and the target stays as it was.
 */
#include "exchange/ProvisionalExport.h"

#include "data/Csv.h"
#include "data/DbError.h"
#include "exchange/SheetColumns.h"
#include "exchange/StockExport.h"

#include <QFile>
#include <QTemporaryDir>
#include <xlsxwriter.h>

#include <memory>

namespace {

const QString AddedColumn = QStringLiteral("kariDate");
const QString SNoColumn = QStringLiteral("SNo");

QStringList headings() {
    QStringList out;
    for (int f = 0; f < ProvisionalBook::FieldCount; ++f)
        out << ProvisionalBook::fieldName(f);
    return out << AddedColumn << SNoColumn;
}

QString dayOf(const ProvisionalBook& b) {
    return b.added.isValid() ? b.added.toString(QStringLiteral("yyyy/MM/dd")) : QString();
}

// A sequence number of zero or less counts as none and gives an empty field, not "0".
QString sNoOf(const ProvisionalBook& b) {
    return b.SNo > 0 ? QString::number(b.SNo) : QString();
}

// The price is the book table's number field: bare, as the family writes numbers, while it
// holds digits only (an edited price may hold anything, which then stays text).
bool isNumber(const ProvisionalBook& b, int field) {
    // A double holds every whole number of up to 15 digits exactly, and the workbook stores the
    // price as one; a longer price stays text. An empty price passes as a number, because the loop
    // finds no wrong character: "1500" and "" pass, "1,500" does not.
    if (field != ProvisionalBook::kakaku || b.text(field).size() > 15)
        return false;
    for (const QChar c : b.text(field))
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

void writeCsv(const std::vector<ProvisionalBook>& books, QIODevice& out) {
    QStringList header;
    for (const QString& h : headings())
        header << CSVQuoted(h);
    QString text = header.join(u',') + QStringLiteral("\r\n");
    for (const ProvisionalBook& b : books) {
        QStringList line;
        for (int f = 0; f < ProvisionalBook::FieldCount; ++f)
            line << (isNumber(b, f) ? b.text(f) : CSVQuotedText(b.text(f)));
        // The number goes bare, so a book without one ends its line right after the last comma.
        line << CSVQuoted(dayOf(b)) << sNoOf(b);
        text += line.join(u',') + QStringLiteral("\r\n");
    }
    out.write(CSVEncode(text));
}

struct WorkbookDeleter {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

void check(lxw_error e) {
    if (e != LXW_NO_ERROR)
        throw DbError(
            QStringLiteral("ブックを作成できません: %1").arg(QString::fromUtf8(lxw_strerror(e))));
}

QByteArray workbookBytes(const std::vector<ProvisionalBook>& books) {
    // The library writes to a named file, so the workbook is made in a folder of its own that
    // vanishes with this function; only the bytes leave it.
    QTemporaryDir temp;
    if (!temp.isValid())
        throw DbError(QStringLiteral("一時フォルダを作成できません: %1").arg(temp.errorString()));
    const QString file = temp.filePath(QStringLiteral("provisional.xlsx"));
    QByteArray tmpdir = QFile::encodeName(temp.path());
    // The first flag is constant-memory mode: rows go to a temporary file as they are written, so
    // they must be written from top to bottom. The folder given here takes those temporary files
    // too.
    lxw_workbook_options options{LXW_TRUE, tmpdir.data(), LXW_FALSE};
    // Declared after `temp`, so when a check throws, the workbook is freed before its folder is
    // removed.
    std::unique_ptr<lxw_workbook, WorkbookDeleter> book(
        workbook_new_opt(QFile::encodeName(file).constData(), &options));
    if (!book)
        throw DbError(QStringLiteral("ブックを作成できません。"));
    lxw_worksheet* sheet =
        workbook_add_worksheet(book.get(), QStringLiteral("仮登録リスト").toUtf8().constData());
    if (!sheet)
        throw DbError(QStringLiteral("ブックを作成できません。"));
    lxw_format* bold = workbook_add_format(book.get());
    format_set_bold(bold);

    // Every column as wide as its cells; the titles (syomei1..3) kept readable.
    SheetColumns columns(ProvisionalBook::syomei1);
    // Always strings, never formulas: a title that starts with "=" stays a title.
    const auto text = [&](lxw_row_t row, int column, const QString& value, lxw_format* f) {
        columns.note(column, value);
        check(worksheet_write_string(sheet, row, lxw_col_t(column), value.toUtf8().constData(), f));
    };
    int column = 0;
    for (const QString& h : headings())
        text(0, column++, h, bold);
    lxw_row_t row = 0;
    for (const ProvisionalBook& b : books) {
        // Row 0 holds the headings, so the row moves on before each book and the first book lands
        // in row 1.
        if (++row >= LXW_ROW_MAX)
            throw DbError(
                QStringLiteral("行が多すぎて1枚のシートに入りません。CSVで出力してください。"));
        for (int f = 0; f < ProvisionalBook::FieldCount; ++f) {
            // The number branch does not go through text(), so the width is noted here; noting the
            // same text twice changes nothing.
            columns.note(f, b.text(f));
            // Without the test for empty text a missing price would be written as 0, since
            // isNumber() accepts it.
            if (isNumber(b, f) && !b.text(f).isEmpty())
                check(worksheet_write_number(sheet, row, lxw_col_t(f), b.text(f).toDouble(),
                                             nullptr));
            else
                text(row, f, b.text(f), nullptr);
        }
        text(row, ProvisionalBook::FieldCount, dayOf(b), nullptr);
        if (b.SNo > 0) {
            columns.note(ProvisionalBook::FieldCount + 1, QString::number(b.SNo));
            check(worksheet_write_number(sheet, row, lxw_col_t(ProvisionalBook::FieldCount + 1),
                                         double(b.SNo), nullptr));
        }
    }
    columns.apply(sheet);
    // release() gives up ownership because CloseWorkbook frees the workbook; a second free by the
    // pointer would follow otherwise.
    return CloseWorkbook(book.release(), file);
}

} // namespace

bool ProvisionalListToCSV(const std::vector<ProvisionalBook>& books, const QString& fileName) {
    return WriteFileAtomically(fileName, [&](QIODevice& out) { writeCsv(books, out); });
}

bool ProvisionalListToXlsx(const std::vector<ProvisionalBook>& books, const QString& fileName) {
    return WriteFileAtomically(fileName, [&](QIODevice& out) { out.write(workbookBytes(books)); });
}
