/*
 * Lays lists out on a paged device in two passes. The first measures each row in the 9-point body
 * font and notes its height and the row each page begins with; the second draws from those notes,
 * so the total page count is known before the first footer is written. Both passes must build
 * their columns from the same shares and measure with the same font, or the rows would no longer
 * fit the breaks chosen for them. The caller supplies the cell texts through a callback, which is
 * asked in both passes and must answer alike.
 */
#include "gui/PrintTable.h"

#include <QFont>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>

namespace {

QFont printFont(double points, bool bold = false) {
    QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// Japanese has no spaces to break at, and a call number none either: any character may end a
// line.
constexpr int Wrap = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere;

// Lengths in device units, all derived from the page size and the height of one body line.
struct Geometry {
    double width = 0, height = 0;
    double line = 0;   // the height of one line of text
    double single = 0; // of a row of one line
    double top = 0;    // where the rows start on a page
    double bottom = 0; // where they end
};

struct Columns {
    std::vector<double> x, width;
    explicit Columns(const PrintTable& t, double pageWidth) {
        double at = 0;
        for (const double share : t.shares) {
            // The text keeps 2% of its column free on either side: a share of 0.25 on a page 1000
            // wide takes 250, with the text starting 5 in and 240 wide. The shares are used as
            // given, so a sum above 1 runs off the page.
            const double w = pageWidth * share;
            x.push_back(at + w * 0.02);
            width.push_back(w * 0.96);
            at += w;
        }
    }
};

// How high a row must be for every cell but the title to be whole.
double rowHeight(QPainter& p, const Geometry& g, const Columns& c, const PrintTable& t,
                 const std::function<QString(int)>& textOf) {
    double h = g.single;
    for (int col = 0; col < int(c.width.size()); ++col) {
        // The title is cut to one line and the tick column has no text, so neither can make the
        // row higher.
        if (col == t.titleColumn || col == t.tickColumn)
            continue;
        const QString text = textOf(col);
        if (p.fontMetrics().horizontalAdvance(text) <= c.width[size_t(col)])
            continue;
        // The rectangle is practically without a bottom, so the height that comes back is that of
        // the wrapped text alone. The flags must be those drawRow() draws with.
        const QRectF need = p.fontMetrics().boundingRect(
            QRectF(0, 0, c.width[size_t(col)], 1e6).toRect(), Wrap, text);
        h = std::max(h, need.height() + g.single - g.line);
    }
    return h;
}

void drawRow(QPainter& p, double y, double h, const Columns& c, const PrintTable& t,
             const std::function<QString(int)>& textOf) {
    for (int col = 0; col < int(c.width.size()); ++col) {
        if (col == t.tickColumn)
            continue;
        const QRectF cell(c.x[size_t(col)], y, c.width[size_t(col)], h);
        const QString text = textOf(col);
        if (col == t.titleColumn)
            p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(text, Qt::ElideRight, int(cell.width())));
        else
            p.drawText(cell, Wrap, text);
    }
}

} // namespace

void PrintTables(QPagedPaintDevice& device, QPainter& p, const std::vector<PrintTable>& tables) {
    Geometry g;
    g.width = device.width();
    g.height = device.height();
    p.setFont(printFont(9));
    g.line = p.fontMetrics().height();
    g.single = g.line * 1.6;
    // Four single rows are kept for the page's head: title and subtitle in the first three, the
    // headings in the fourth. With single 32 the headings stand at 96 and the rows start at 128,
    // which is where y arrives in the drawing pass. Changing one place means changing the other.
    g.top = g.single * 4;
    g.bottom = g.height - g.single * 1.5;
    QPen rule(QColor(150, 150, 150));
    rule.setWidthF(device.logicalDpiY() / 144.0); // half a point

    // First where each page starts, so that every page can say how many there are.
    std::vector<std::vector<double>> heights(tables.size());
    std::vector<std::vector<size_t>> pageStarts(tables.size());
    size_t allPages = 0;
    for (size_t k = 0; k < tables.size(); ++k) {
        const PrintTable& t = tables[k];
        const Columns c(t, g.width);
        double y = g.top;
        // A table without rows still gets this one page, where its `none` text is printed.
        pageStarts[k].push_back(0);
        heights[k].reserve(t.rows);
        for (size_t r = 0; r < t.rows; ++r) {
            // A row higher than the whole body is held to the body's height, or it would run
            // through the footer.
            const double h = std::min(
                g.bottom - g.top, rowHeight(p, g, c, t, [&](int col) { return t.cell(r, col); }));
            // The first row of a page never starts another one, whatever rounding does to the sum;
            // otherwise a page without rows would be left behind.
            if (y + h > g.bottom && r > pageStarts[k].back()) {
                pageStarts[k].push_back(r);
                y = g.top;
            }
            heights[k].push_back(h);
            y += h;
        }
        allPages += pageStarts[k].size();
    }

    size_t page = 0;
    for (size_t k = 0; k < tables.size(); ++k) {
        const PrintTable& t = tables[k];
        const Columns c(t, g.width);
        for (size_t s = 0; s < pageStarts[k].size(); ++s, ++page) {
            // The device already stands on its first page, so only the later ones are asked for.
            // `page` runs on over all tables.
            if (page > 0)
                device.newPage();
            p.setPen(Qt::black);
            p.setFont(printFont(14, true));
            p.drawText(QRectF(0, 0, g.width, g.single * 1.6), Qt::AlignLeft | Qt::AlignVCenter,
                       t.title);
            p.setFont(printFont(9));
            p.drawText(QRectF(0, g.single * 1.6, g.width, g.single),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, t.subtitle);
            double y = g.single * 3;
            p.setFont(printFont(9, true));
            drawRow(p, y, g.single, c, t, [&](int col) {
                return col == t.tickColumn ? QStringLiteral("✓") : t.headings.value(col);
            });
            // drawRow() passes over the tick column, so its heading is drawn separately.
            if (t.tickColumn >= 0)
                p.drawText(
                    QRectF(c.x[size_t(t.tickColumn)], y, c.width[size_t(t.tickColumn)], g.single),
                    Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("✓"));
            p.setPen(rule);
            p.drawLine(QPointF(0, y + g.single), QPointF(g.width, y + g.single));
            p.setFont(printFont(9));
            y += g.single;
            if (t.rows == 0) {
                p.setPen(Qt::black);
                p.drawText(QRectF(0, y, g.width, g.single), Qt::AlignLeft | Qt::AlignVCenter,
                           t.none);
            }
            // A page ends where the next begins: with starts 0, 22 and 44 and 50 rows, the second
            // page draws rows 22 to 43 and the last one 44 to 49.
            const size_t last = s + 1 < pageStarts[k].size() ? pageStarts[k][s + 1] : t.rows;
            for (size_t r = pageStarts[k][s]; r < last; ++r) {
                const double h = heights[k][r];
                p.setPen(Qt::black);
                drawRow(p, y, h, c, t, [&](int col) { return t.cell(r, col); });
                p.setPen(rule);
                if (t.tickColumn >= 0) {
                    // The box is placed by the height of a single row, so in a higher row it stays
                    // at the top: with single 32 it is 16 wide and starts 8 below the row's upper
                    // edge.
                    const double box = g.single * 0.5;
                    p.drawRect(
                        QRectF(c.x[size_t(t.tickColumn)], y + (g.single - box) / 2, box, box));
                }
                p.drawLine(QPointF(0, y + h), QPointF(g.width, y + h));
                y += h;
            }
            p.setPen(Qt::black);
            p.drawText(QRectF(0, g.bottom, g.width, g.height - g.bottom), Qt::AlignCenter,
                       QStringLiteral("%1 / %2").arg(page + 1).arg(allPages));
        }
    }
}
