/*
 * Draws the confirmed share of several stock-takes as groups of thin bars, one group for the whole
 * scope and one per class, with today's percentage at the right. setTakes replaces the list and
 * asks for a repaint; paintEvent then either writes a short note or draws the groups through one
 * local function that moves the shared y down after each. The order of the list carries meaning:
 * the last entry is taken as today's, for its colour as well as for the printed figure.
 */
#include "gui/StockHistoryChart.h"

#include <QPainter>

namespace {

constexpr int Margin = 8;
constexpr int LabelWidth = 76;
// Title, whole scope, ten classes, legend: the rows of StockChart beside it.
constexpr int Lines = 15;

// Older stock-takes paler, today's the colour of confirmed books in the other picture.
QColor takeColor(size_t i, size_t n) {
    // Needs i < n. With four takes, i = 0, 1 and 2 are 3, 2 and 1 from the end and get older[1],
    // older[2] and older[3], and i = 3 is green. Takes four or more from the end share the palest
    // blue.
    if (i + 1 == n)
        return QColor(76, 175, 80);
    static const QColor older[] = {QColor(187, 222, 251), QColor(144, 202, 249),
                                   QColor(100, 181, 246), QColor(66, 165, 245)};
    const size_t fromEnd = n - 1 - i; // 1 for the last closed one
    return older[std::min<size_t>(4 - std::min<size_t>(fromEnd, 4), 3)];
}

} // namespace

StockHistoryChart::StockHistoryChart(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void StockHistoryChart::setTakes(std::vector<Take> takes) {
    takes_ = std::move(takes);
    update();
}

QSize StockHistoryChart::sizeHint() const {
    const int line = fontMetrics().height() + 6;
    return {320, Margin * 2 + line * Lines};
}

QSize StockHistoryChart::minimumSizeHint() const {
    const int line = fontMetrics().height() + 2;
    return {LabelWidth + 160, Margin * 2 + line * Lines};
}

void StockHistoryChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    const int line = std::max(fm.height() + 2, (height() - Margin * 2) / Lines);
    const QColor textColor = palette().color(QPalette::WindowText);
    int y = Margin;
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(textColor);
    p.drawText(QRect(Margin, y, width() - Margin * 2, line), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("確認率の推移"));
    y += line;
    p.setFont(font());
    // A single take is drawn only if it is closed, as an open one has nothing to be compared with.
    // Returning here also guarantees at least one take below, which the division by n and
    // takes_.back() need.
    if (takes_.size() < 2 && (takes_.empty() || !takes_.back().closed)) {
        p.drawText(QRect(Margin, y, width() - Margin * 2, line * 3),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   takes_.empty() ? QStringLiteral("まだ集計していません。")
                                  : QStringLiteral("締めた点検がまだありません。"
                                                   "「点検を締める」で今回の結果を残せます。"));
        return;
    }
    const size_t n = takes_.size();
    const int barLeft = Margin + LabelWidth;
    // Room for "100%", the widest figure, is kept free to the right of the bars.
    const int barWidth =
        std::max(40, width() - barLeft - Margin - fm.horizontalAdvance(QStringLiteral("100%")));
    // countOf picks the total or one class out of a take, so both kinds of row share this drawing
    // code.
    const auto row = [&](const QString& label, auto countOf) {
        p.setPen(textColor);
        p.drawText(QRect(Margin, y, LabelWidth - 4, line), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(label, Qt::ElideRight, LabelWidth - 4));
        // The takes share the line's height, and one pixel of each share stays empty as a gap: a
        // line of 22 with four takes gives 18 / 4 = 4, three of them painted, starting 3 pixels
        // down. The minimum of 2 keeps one painted pixel.
        const int each = std::max(2, (line - 4) / int(n));
        int top = y + (line - each * int(n)) / 2;
        for (size_t i = 0; i < n; ++i) {
            const StockResults::Count& c = countOf(takes_[i]);
            const int w = int(double(barWidth) * c.percent() / 100.0 + 0.5);
            p.fillRect(QRect(barLeft, top, barWidth, each - 1), QColor(238, 238, 238));
            // A take with nothing held shows the grey ground alone.
            if (c.held > 0)
                p.fillRect(QRect(barLeft, top, w, each - 1), takeColor(i, n));
            top += each;
        }
        const StockResults::Count& today = countOf(takes_.back());
        p.setPen(textColor);
        p.drawText(QRect(barLeft + barWidth + 4, y, width() - barLeft - barWidth - 4, line),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   today.held > 0 ? QString::number(int(today.percent() + 0.5)) + u'%'
                                  : QStringLiteral("—"));
        y += line;
    };
    row(QStringLiteral("全体"),
        [](const Take& t) -> const StockResults::Count& { return t.total; });
    for (int k = 0; k < 10; ++k)
        row(StockResults::className(k),
            [k](const Take& t) -> const StockResults::Count& { return t.classes[size_t(k)]; });

    // Legend: one box per stock-take.
    y += line / 4;
    int x = Margin;
    const int box = fm.height() - 4;
    for (size_t i = 0; i < n; ++i) {
        const QString& name = takes_[i].label;
        // A name that would pass the right margin starts a new legend row; the title and the bar
        // rows take about 12 of the 15 lines, which leaves height for this.
        if (x + box + 4 + fm.horizontalAdvance(name) > width() - Margin) {
            x = Margin;
            y += fm.height();
        }
        p.fillRect(QRect(x, y + (fm.height() - box) / 2, box, box), takeColor(i, n));
        x += box + 4;
        p.drawText(QRect(x, y, fm.horizontalAdvance(name) + 2, fm.height()), Qt::AlignVCenter,
                   name);
        x += fm.horizontalAdvance(name) + 10;
    }
}
