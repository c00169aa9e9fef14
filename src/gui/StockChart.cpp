/*
 * Draws the stock-take counts as horizontal bars, with a headline above and a colour legend below.
 * setResults copies the counts out of the results and asks for a repaint, so the chart keeps no
 * pointer to them and painting works from its own members. paintEvent goes from top to bottom in
 * steps of one line height and hands the bars to paintBar. The size hints reckon with the same
 * margin and line count, so a change to the layout has to be carried over to them.
 */
#include "gui/StockChart.h"

#include <QFontInfo>
#include <QPainter>

namespace {

const QColor ConfirmedColor(76, 175, 80);
const QColor LoanColor(255, 193, 7);
const QColor MissingColor(239, 154, 154);
constexpr int Margin = 8;
constexpr int LabelWidth = 90;
constexpr int FigureWidth = 150;
// Text lines the picture needs: title, whole bar, gap, ten classes, legend.
constexpr int Lines = 15;

QString percentText(const StockResults::Count& c) {
    return QString::number(c.percent(), 'f', 1) + u'%';
}

} // namespace

StockChart::StockChart(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void StockChart::setResults(const StockResults* results) {
    // Null results give value-initialised counts; the flag itself only switches the headline to
    // its "not counted yet" wording.
    empty_ = !results;
    classes_ = results ? results->classes() : std::array<StockResults::Count, 10>{};
    total_ = results ? results->total() : StockResults::Count{};
    misplaced_ = results ? results->count(StockResults::Section::Misplaced) : 0;
    update();
}

QSize StockChart::sizeHint() const {
    const int line = fontMetrics().height() + 6;
    return {560, Margin * 2 + line * Lines};
}

QSize StockChart::minimumSizeHint() const {
    // The same line height as paintEvent's lower limit, so its rows still fit at this size. The
    // width leaves a class bar 360 - 98 - 150 - 8 = 104 pixels.
    const int line = fontMetrics().height() + 2;
    return {LabelWidth + FigureWidth + 120, Margin * 2 + line * Lines};
}

QString StockChart::summary(const StockResults::Count& c) {
    return QStringLiteral("確認済み %1 / 所蔵 %2 冊（%3）　貸出中 %4　未確認 %5")
        .arg(QString::number(c.confirmed), QString::number(c.held), percentText(c),
             QString::number(c.onLoan), QString::number(c.missing()));
}

void StockChart::paintBar(QPainter& p, const QRect& bar, const StockResults::Count& c) const {
    p.setPen(Qt::NoPen);
    p.fillRect(bar, QColor(238, 238, 238));
    // Avoids dividing by zero: with nothing held, the grey ground and the outline are all that is
    // drawn.
    if (c.held > 0) {
        int x = bar.left();
        for (const auto& [n, color] :
             {std::pair{c.confirmed, ConfirmedColor}, std::pair{c.onLoan, LoanColor},
              std::pair{c.missing(), MissingColor}}) {
            // Each part is rounded by itself, so the sum can pass the bar's end, and the fill is
            // cut there. With 1 confirmed and 1 missing of 2 on 101 pixels, both round to 51, and
            // the second is cut to 50.
            const int w = int(double(bar.width()) * double(n) / double(c.held) + 0.5);
            p.fillRect(QRect(x, bar.top(), std::min(w, bar.right() + 1 - x), bar.height()), color);
            x += w;
        }
    }
    p.setPen(QColor(160, 160, 160));
    p.setBrush(Qt::NoBrush);
    // drawRect with a thin pen reaches one pixel beyond the rectangle's width and height, hence
    // the -1.
    p.drawRect(bar.adjusted(0, 0, -1, -1));
}

void StockChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    // At a height of 466 this is 450 / 15 = 30, if the font is no taller than 28. The title then
    // starts at 8, the whole bar's row at 38, the classes at 98 and the legend at 405.
    const int line = std::max(fm.height() + 2, (height() - Margin * 2) / Lines);
    const int barLeft = Margin + LabelWidth;
    const int barWidth = std::max(40, width() - barLeft - FigureWidth - Margin);
    const int figureLeft = barLeft + barWidth + 8;
    int y = Margin;

    QFont bold = font();
    bold.setBold(true);
    const QString headline = empty_ ? QStringLiteral("全体（まだ集計していません）")
                                    : QStringLiteral("全体　%1　配架違い %2")
                                          .arg(summary(total_), QString::number(misplaced_));
    // Narrow beside the check window: a smaller font rather than a number cut off.
    while (QFontMetrics(bold).horizontalAdvance(headline) > width() - Margin * 2 &&
           QFontInfo(bold).pixelSize() > 9) {
        // A font set in points reports a pixel size of -1, so it has to be shrunk in points; the
        // loop's limit uses QFontInfo, which gives pixels in both cases.
        if (bold.pixelSize() > 0)
            bold.setPixelSize(bold.pixelSize() - 1);
        else
            bold.setPointSizeF(bold.pointSizeF() - 0.5);
    }
    p.setFont(bold);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(Margin, y, width() - Margin * 2, line), Qt::AlignLeft | Qt::AlignVCenter,
               headline);
    y += line;
    paintBar(p, QRect(Margin, y + 2, width() - Margin * 2, line * 3 / 2 - 4), total_);
    y += line * 3 / 2 + line / 2;

    p.setFont(font());
    for (int k = 0; k < 10; ++k) {
        const StockResults::Count& c = classes_[size_t(k)];
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(Margin, y, LabelWidth - 4, line), Qt::AlignLeft | Qt::AlignVCenter,
                   StockResults::className(k));
        paintBar(p, QRect(barLeft, y + 3, barWidth, line - 6), c);
        // paintBar leaves its grey outline pen set, so the text colour is put back before the
        // figures; the legend's names rely on it too.
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(figureLeft, y, FigureWidth, line), Qt::AlignLeft | Qt::AlignVCenter,
                   c.held > 0 ? QStringLiteral("%1 / %2（%3）")
                                    .arg(QString::number(c.confirmed), QString::number(c.held),
                                         percentText(c))
                              : QStringLiteral("—"));
        y += line;
    }

    // Legend
    y += line / 4;
    int x = barLeft;
    for (const auto& [name, color] : {std::pair{QStringLiteral("確認済み"), ConfirmedColor},
                                      std::pair{QStringLiteral("貸出中"), LoanColor},
                                      std::pair{QStringLiteral("未確認"), MissingColor}}) {
        const int box = fm.height() - 4;
        p.fillRect(QRect(x, y + (line - box) / 2, box, box), color);
        x += box + 4;
        p.drawText(QRect(x, y, fm.horizontalAdvance(name) + 2, line), Qt::AlignVCenter, name);
        x += fm.horizontalAdvance(name) + 16;
    }
}
