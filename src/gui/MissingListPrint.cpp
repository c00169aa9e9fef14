#include "gui/MissingListPrint.h"

#include "data/DbError.h"
#include "exchange/StockExport.h"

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
const std::vector<PrintColumn> MissingColumns = {{Column::State, 0.04},  {Column::CallNumber, 0.15},
                                                 {Column::Number, 0.10}, {Column::Title, 0.41},
                                                 {Column::Author, 0.18}, {Column::Place, 0.12}};
// In the order of the walk: where the book stands now, then where it goes.
const std::vector<PrintColumn> ShelvingColumns = {
    {Column::State, 0.04},  {Column::Scans, 0.08}, {Column::CallNumber, 0.15},
    {Column::Number, 0.09}, {Column::Title, 0.30}, {Column::Between, 0.34}};

struct PrintList {
    Section section;
    QString title;
    QString none;
    const std::vector<PrintColumn>& columns;
};

QFont printFont(double points, bool bold = false) {
    QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

void paintList(QPainter& p, QPagedPaintDevice& device, const StockResults& results,
               const QDateTime& computedAt, const PrintList& list) {
    const auto& columns = list.columns;
    const QString& title = list.title;
    const size_t rows = results.count(list.section);
    const double width = device.width();
    const double height = device.height();
    QPen line(QColor(150, 150, 150));
    line.setWidthF(device.logicalDpiY() / 144.0); // half a point

    p.setFont(printFont(9));
    const double rowHeight = p.fontMetrics().height() * 1.6;
    const double headerHeight = rowHeight * 4;
    const double footerHeight = rowHeight * 1.5;
    const int perPage = std::max(1, int((height - headerHeight - footerHeight) / rowHeight));
    const int pages = std::max<int>(1, int((rows + size_t(perPage) - 1) / size_t(perPage)));

    const auto drawRow = [&](double y, const auto& textOf) {
        double x = 0;
        for (const PrintColumn& c : columns) {
            const double w = width * c.share;
            const QRectF cell(x + w * 0.02, y, w * 0.96, rowHeight);
            const QString text = textOf(c.column);
            p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(text, Qt::ElideRight, int(cell.width())));
            x += w;
        }
    };

    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            device.newPage();
        p.setPen(Qt::black);
        p.setFont(printFont(14, true));
        p.drawText(QRectF(0, 0, width, rowHeight * 1.6), Qt::AlignLeft | Qt::AlignVCenter, title);
        p.setFont(printFont(9));
        p.drawText(QRectF(0, rowHeight * 1.6, width, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("範囲：%1　　%2 冊　　集計：%3")
                       .arg(results.scopeLabel(), QString::number(rows),
                            computedAt.toString(QStringLiteral("yyyy/MM/dd HH:mm"))));
        double y = rowHeight * 3;
        p.setFont(printFont(9, true));
        drawRow(y, [](Column c) {
            return c == Column::State ? QStringLiteral("✓") : StockResults::columnTitle(c);
        });
        p.setPen(line);
        p.drawLine(QPointF(0, y + rowHeight), QPointF(width, y + rowHeight));
        p.setFont(printFont(9));
        y += rowHeight;

        const size_t first = size_t(page) * size_t(perPage);
        const size_t last = std::min(rows, first + size_t(perPage));
        if (rows == 0)
            p.drawText(QRectF(0, y, width, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, list.none);
        for (size_t i = first; i < last; ++i) {
            p.setPen(Qt::black);
            drawRow(y, [&](Column c) {
                return c == Column::State ? QString() : results.cell(list.section, i, c);
            });
            p.setPen(line);
            const double box = rowHeight * 0.5;
            p.drawRect(QRectF(width * 0.01, y + (rowHeight - box) / 2, box, box));
            p.drawLine(QPointF(0, y + rowHeight), QPointF(width, y + rowHeight));
            y += rowHeight;
        }
        p.setPen(Qt::black);
        p.drawText(QRectF(0, height - footerHeight, width, footerHeight), Qt::AlignCenter,
                   QStringLiteral("%1 / %2").arg(page + 1).arg(pages));
    }
}

} // namespace

MissingListPrint::MissingListPrint(const StockResults& results, QDateTime computedAt)
    : results_(results), computedAt_(std::move(computedAt)) {}

void MissingListPrint::paint(QPagedPaintDevice& device) const {
    QPainter p(&device);
    if (!p.isActive())
        throw DbError(QStringLiteral("印刷を開始できません。"));
    const PrintList lists[] = {{Section::Missing, QStringLiteral("未確認図書一覧"),
                                QStringLiteral("未確認の図書はありません。"), MissingColumns},
                               {Section::Misplaced, QStringLiteral("棚直しリスト"),
                                QStringLiteral("配架違いの図書はありません。"), ShelvingColumns}};
    bool first = true;
    for (const PrintList& list : lists) {
        // The missing list always, even empty; the shelving list only when a book is to move.
        if (!first && results_.count(list.section) == 0)
            continue;
        if (!first)
            device.newPage();
        first = false;
        paintList(p, device, results_, computedAt_, list);
    }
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
