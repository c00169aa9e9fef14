#include "gui/MissingListPrint.h"

#include "data/DbError.h"
#include "exchange/StockExport.h"
#include "gui/PrintTable.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <vector>

namespace {

using Column = StockResults::Column;
using Section = StockResults::Section;

struct PrintColumn {
    Column column; // Column::State stands for the box to tick
    double share;  // of the page width
};

// Call number first: that is the order of the shelves.
const std::vector<PrintColumn> MissingColumns = {
    {Column::State, 0.04}, {Column::CallNumber, 0.14}, {Column::Number, 0.09}, {Column::Title, 0.33},
    {Column::Author, 0.15}, {Column::Place, 0.11},     {Column::Reason, 0.14}};
// The stretches to walk again, in shelf order: from the book before to the book after each.
const std::vector<PrintColumn> RescanColumns = {
    {Column::State, 0.04},  {Column::Range, 0.30}, {Column::CallNumber, 0.13},
    {Column::Number, 0.09}, {Column::Title, 0.30}, {Column::Reason, 0.14}};
// In the order of the walk: where the book stands now, then where it goes.
const std::vector<PrintColumn> ShelvingColumns = {
    {Column::State, 0.04},  {Column::Scans, 0.08}, {Column::CallNumber, 0.15},
    {Column::Number, 0.09}, {Column::Title, 0.30}, {Column::Between, 0.34}};

// A section as a printed table.
PrintTable tableOf(const StockResults& results, const QDateTime& computedAt, Section section,
                   const QString& title, const QString& none,
                   const std::vector<PrintColumn>& columns) {
    PrintTable t;
    t.title = title;
    t.none = none;
    const size_t rows = results.count(section);
    t.subtitle = QStringLiteral("範囲：%1　　%2 冊　　集計：%3")
                     .arg(results.scopeLabel(), QString::number(rows),
                          computedAt.toString(QStringLiteral("yyyy/MM/dd HH:mm")));
    for (size_t i = 0; i < columns.size(); ++i) {
        const Column c = columns[i].column;
        t.headings << (c == Column::State ? QString() : StockResults::columnTitle(c));
        t.shares.push_back(columns[i].share);
        if (c == Column::State)
            t.tickColumn = int(i);
        if (c == Column::Title)
            t.titleColumn = int(i);
    }
    t.rows = rows;
    // Each row made as it is printed.
    t.cell = [&results, section, &columns](size_t r, int col) {
        const Column c = columns[size_t(col)].column;
        return c == Column::State ? QString() : results.cell(section, r, c);
    };
    return t;
}

} // namespace

MissingListPrint::MissingListPrint(const StockResults& results, QDateTime computedAt)
    : results_(results), computedAt_(std::move(computedAt)) {}

void MissingListPrint::paint(QPagedPaintDevice& device) const {
    QPainter p(&device);
    if (!p.isActive())
        throw DbError(QStringLiteral("印刷を開始できません。"));
    std::vector<PrintTable> tables;
    // First the shelves to walk again, when a walk may have skipped some; the missing list
    // always, even empty; the shelving list only when a book is to move.
    if (results_.count(Section::Rescan) > 0)
        tables.push_back(tableOf(results_, computedAt_, Section::Rescan,
                                 QStringLiteral("読み直す範囲"), QString(), RescanColumns));
    tables.push_back(tableOf(results_, computedAt_, Section::Missing,
                             QStringLiteral("未確認図書一覧"),
                             QStringLiteral("未確認の図書はありません。"), MissingColumns));
    if (results_.count(Section::Misplaced) > 0)
        tables.push_back(tableOf(results_, computedAt_, Section::Misplaced,
                                 QStringLiteral("棚直しリスト"),
                                 QStringLiteral("配架違いの図書はありません。"), ShelvingColumns));
    PrintTables(device, p, tables);
}

bool MissingListPrint::toPdf(const QString& fileName) const {
    return WriteFileAtomically(fileName, [this](QIODevice& out) {
        QPdfWriter pdf(&out);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter);
        pdf.setTitle(QStringLiteral("未確認図書一覧"));
        pdf.setCreator(QStringLiteral("図書点検"));
        paint(pdf);
    });
}
