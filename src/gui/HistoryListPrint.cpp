/*
 * Prints a stock-take comparison, one table per section, on a paged device or into a PDF file.
 * paint() describes each section as a PrintTable whose cells are fetched through a callback, then
 * hands all the tables to PrintTables() together. toPdf() sets up the A4 page and runs the same
 * paint(). The comparison is held by reference, so it must outlive this object.
 */
#include "gui/HistoryListPrint.h"

#include "data/DbError.h"
#include "exchange/StockExport.h"
#include "gui/PrintTable.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

namespace {

using Section = StockHistory::Section;

// Shares of the page width, in the order of StockHistory's columns.
std::vector<double> shares(Section s) {
    // Seven columns here, six otherwise; each set adds up to 1.00, so widening one column means
    // narrowing another.
    if (s == Section::MissingTwice)
        return {0.09, 0.31, 0.15, 0.12, 0.11, 0.06, 0.16};
    return {0.09, 0.34, 0.17, 0.13, 0.13, 0.14};
}

} // namespace

HistoryListPrint::HistoryListPrint(const StockHistory::Comparison& history, QString scopeLabel,
                                   QDateTime computedAt)
    : history_(history), scopeLabel_(std::move(scopeLabel)), computedAt_(std::move(computedAt)) {}

void HistoryListPrint::paint(QPagedPaintDevice& device) const {
    QPainter p(&device);
    if (!p.isActive())
        throw DbError(QStringLiteral("印刷を開始できません。"));
    const QString previous =
        history_.previous ? history_.previous->closedAt.toString(QStringLiteral("yyyy/MM/dd"))
                          : QStringLiteral("なし");
    std::vector<PrintTable> tables;
    for (const Section s : StockHistory::Sections) {
        const auto& rows = history_.rows(s);
        PrintTable t;
        t.title = StockHistory::title(s);
        t.subtitle = QStringLiteral("範囲：%1　　%2 冊　　集計：%3　　前回の点検：%4")
                         .arg(scopeLabel_, QString::number(rows.size()),
                              computedAt_.toString(QStringLiteral("yyyy/MM/dd HH:mm")), previous);
        t.none = QStringLiteral("該当する図書はありません。");
        t.headings = StockHistory::columnTitles(s);
        t.shares = shares(s);
        // Found by its heading text: if columnTitles() words it differently, indexOf() gives -1
        // and no column is marked.
        t.titleColumn = int(t.headings.indexOf(QStringLiteral("書名")));
        t.rows = rows.size();
        // Runs only after this loop has ended, so s is copied; the rows are not, and must stay
        // unchanged until PrintTables() returns.
        t.cell = [&rows, s](size_t r, int c) { return StockHistory::cell(rows[r], s, c); };
        tables.push_back(std::move(t));
    }
    PrintTables(device, p, tables);
}

bool HistoryListPrint::toPdf(const QString& fileName) const {
    return WriteFileAtomically(fileName, [this](QIODevice& out) {
        QPdfWriter pdf(&out);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter);
        pdf.setTitle(QStringLiteral("点検の履歴"));
        pdf.setCreator(QStringLiteral("図書点検"));
        paint(pdf);
    });
}
