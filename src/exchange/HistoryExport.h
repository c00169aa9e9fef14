#pragma once

#include "check/StockHistory.h"

#include <QString>

// Files of the stock-take history, in the format of the results' files (StockExport.h): code
// page 932, CR LF, a header line of the Japanese column titles; numbers bare, texts in double
// quotes. Each asks before it replaces a file and writes it atomically; false when declined.

// One history section of today's results.
bool StockHistoryToCSV(const StockHistory::Comparison& history, StockHistory::Section section,
                       const QString& fileName);
// A closed stock-take: its date and scope on every line, with each book's number and state.
bool SnapshotToCSV(const StockHistory::Snapshot& snapshot,
                   const std::vector<std::pair<qint64, StockHistory::State>>& books,
                   const QString& fileName);
