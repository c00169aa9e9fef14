#pragma once

#include "check/StockResults.h"

#include <QDateTime>
#include <QString>

class QPagedPaintDevice;

// The missing list on paper, to walk the shelves with: the books not found in shelf order
// with a box to tick for each, the scope and the time of the results at the top of every page,
// page numbers at the foot.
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
