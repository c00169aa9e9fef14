#pragma once

#include "check/StockHistory.h"
#include "check/StockResults.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>
#include <vector>

struct lxw_workbook;

// Files of a stock-take's results. Each export asks before it replaces an existing file (as the
// check-list CSV does) and returns false when the user declined; the file is written beside its
// target and put in its place only when complete. A file that cannot be written throws DbError
// naming it, and an existing file then stays as it was.

// CSV in the format of the family's files (code page 932, CR LF, a header line of the Japanese
// column titles; numbers bare, texts in double quotes). One section is written with its own
// columns; several get a first column "区分" naming the section and every column any of them has.
bool StockResultsToCSV(const StockResults& results,
                       const std::vector<StockResults::Section>& sections, const QString& fileName);

// An .xlsx workbook: a sheet "集計" with the counts per NDC class and per section, then one sheet
// per section with a title row.
// With `history`, a sheet per history section follows.
bool StockResultsToXlsx(const StockResults& results, const QString& fileName,
                        const StockHistory::Comparison* history = nullptr);

// Closes a workbook written to `file` (freeing it either way) and returns the file's bytes.
QByteArray CloseWorkbook(lxw_workbook* book, const QString& file);

// Asks, then writes `fileName` through `write` as one atomic replacement.
bool WriteFileAtomically(const QString& fileName, const std::function<void(QIODevice&)>& write);
