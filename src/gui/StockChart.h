#pragma once

#include "check/StockResults.h"

#include <QWidget>
#include <array>

// The picture of a stock-take: one bar for the whole scope and one per NDC class 0-9, each
// split into confirmed, on loan and missing, with the confirmed share in percent, and how many
// scanned books stand out of call-number order.
class StockChart : public QWidget {
    Q_OBJECT
public:
    explicit StockChart(QWidget* parent = nullptr);

    // Shows the counts of `results`; nullptr shows empty bars.
    void setResults(const StockResults* results);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // "確認済み 12 / 所蔵 20 冊（60.0%）　貸出中 3　未確認 5"
    static QString summary(const StockResults::Count& count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintBar(QPainter& p, const QRect& bar, const StockResults::Count& count) const;

    bool empty_ = true;
    std::array<StockResults::Count, 10> classes_{};
    StockResults::Count total_;
    size_t misplaced_ = 0; // books out of call-number order on their shelf
};
