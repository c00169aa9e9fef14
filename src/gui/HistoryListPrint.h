#pragma once

#include "check/StockHistory.h"

#include <QDateTime>
#include <QString>

class QPagedPaintDevice;

// The two history sections on paper: each starts on a page of its own, with the scope, the
// time of the results and the stock-take compared with at the top of every page, page numbers
// at the foot.
class HistoryListPrint {
public:
    HistoryListPrint(const StockHistory::Comparison& history, QString scopeLabel,
                     QDateTime computedAt);

    void paint(QPagedPaintDevice& device) const;
    // An A4 PDF file, written like the other exports (StockExport.h).
    bool toPdf(const QString& fileName) const;

private:
    const StockHistory::Comparison& history_;
    QString scopeLabel_;
    QDateTime computedAt_;
};
