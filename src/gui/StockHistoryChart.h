#pragma once

#include "check/StockResults.h"

#include <QString>
#include <QWidget>
#include <array>
#include <vector>

// The confirmed share of the last stock-takes and of today, side by side: for the whole scope
// and for each NDC class, one thin bar per stock-take, oldest first.
class StockHistoryChart : public QWidget {
    Q_OBJECT
public:
    struct Take {
        QString label; // "2025/06/01", "今回"
        StockResults::Count total;
        std::array<StockResults::Count, 10> classes{};
        bool closed = false; // today's results, closed already: drawn on their own too
    };

    explicit StockHistoryChart(QWidget* parent = nullptr);

    // Oldest first; the last one is today's. Empty shows a note that nothing is closed yet.
    void setTakes(std::vector<Take> takes);
    const std::vector<Take>& takes() const { return takes_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Take> takes_;
};
