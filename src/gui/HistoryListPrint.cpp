#include "gui/HistoryListPrint.h"

#include "data/DbError.h"
#include "exchange/StockExport.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

namespace {

using Section = StockHistory::Section;

QFont printFont(double points, bool bold = false) {
    QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// Shares of the page width, in the order of StockHistory's columns.
std::vector<double> shares(Section s) {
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
    const double width = device.width();
    const double height = device.height();
    QPen line(QColor(150, 150, 150));
    line.setWidthF(device.logicalDpiY() / 144.0);
    p.setFont(printFont(9));
    const double rowHeight = p.fontMetrics().height() * 1.6;
    const double headerHeight = rowHeight * 4;
    const double footerHeight = rowHeight * 1.5;
    const int perPage = std::max(1, int((height - headerHeight - footerHeight) / rowHeight));
    const QString previous =
        history_.previous ? history_.previous->closedAt.toString(QStringLiteral("yyyy/MM/dd"))
                          : QStringLiteral("なし");

    int pagesBefore = 0;
    int allPages = 0;
    for (const Section s : StockHistory::Sections)
        allPages += std::max<int>(
            1, int((history_.rows(s).size() + size_t(perPage) - 1) / size_t(perPage)));
    for (const Section s : StockHistory::Sections) {
        const auto& rows = history_.rows(s);
        const QStringList titles = StockHistory::columnTitles(s);
        const std::vector<double> share = shares(s);
        const int pages =
            std::max<int>(1, int((rows.size() + size_t(perPage) - 1) / size_t(perPage)));
        const auto drawRow = [&](double y, const auto& textOf) {
            double x = 0;
            for (int c = 0; c < titles.size(); ++c) {
                const double w = width * share[size_t(c)];
                const QRectF cell(x + w * 0.02, y, w * 0.96, rowHeight);
                p.drawText(
                    cell, Qt::AlignLeft | Qt::AlignVCenter,
                    p.fontMetrics().elidedText(textOf(c), Qt::ElideRight, int(cell.width())));
                x += w;
            }
        };
        for (int page = 0; page < pages; ++page) {
            if (pagesBefore + page > 0)
                device.newPage();
            p.setPen(Qt::black);
            p.setFont(printFont(14, true));
            p.drawText(QRectF(0, 0, width, rowHeight * 1.6), Qt::AlignLeft | Qt::AlignVCenter,
                       StockHistory::title(s));
            p.setFont(printFont(9));
            p.drawText(
                QRectF(0, rowHeight * 1.6, width, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("範囲：%1　　%2 冊　　集計：%3　　前回の点検：%4")
                    .arg(scopeLabel_, QString::number(rows.size()),
                         computedAt_.toString(QStringLiteral("yyyy/MM/dd HH:mm")), previous));
            double y = rowHeight * 3;
            p.setFont(printFont(9, true));
            drawRow(y, [&](int c) { return titles[c]; });
            p.setPen(line);
            p.drawLine(QPointF(0, y + rowHeight), QPointF(width, y + rowHeight));
            p.setFont(printFont(9));
            y += rowHeight;
            const size_t first = size_t(page) * size_t(perPage);
            const size_t last = std::min(rows.size(), first + size_t(perPage));
            p.setPen(Qt::black);
            if (rows.empty())
                p.drawText(QRectF(0, y, width, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("該当する図書はありません。"));
            for (size_t i = first; i < last; ++i) {
                p.setPen(Qt::black);
                drawRow(y, [&](int c) { return StockHistory::cell(rows[i], s, c); });
                p.setPen(line);
                p.drawLine(QPointF(0, y + rowHeight), QPointF(width, y + rowHeight));
                y += rowHeight;
            }
            p.setPen(Qt::black);
            p.drawText(QRectF(0, height - footerHeight, width, footerHeight), Qt::AlignCenter,
                       QStringLiteral("%1 / %2").arg(pagesBefore + page + 1).arg(allPages));
        }
        pagesBefore += pages;
    }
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
