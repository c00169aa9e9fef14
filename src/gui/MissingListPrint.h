#pragma once

#include "check/StockResults.h"

#include <QDateTime>
#include <QString>

class QPagedPaintDevice;

// The lists to walk the shelves with, on paper: the stretches a walk may have skipped (読み直す
// 範囲) when there are any, the books not found in shelf order, then, when
// there are any, the books to put back in their place (棚直しリスト) in the order of the walk,
// each with a box to tick; the scope and the time of the results at the top of every page,
// page numbers at the foot of each list.
class MissingListPrint {
public:
    MissingListPrint(const StockResults& results, QDateTime computedAt);

    // Paints every page on `device`, whose first page has not been painted yet.
    void paint(QPagedPaintDevice& device) const;
    // The pages as an A4 PDF file, written like the other exports (StockExport.h).
    bool toPdf(const QString& fileName) const;

private:
    const StockResults& results_;
    QDateTime computedAt_;
};
