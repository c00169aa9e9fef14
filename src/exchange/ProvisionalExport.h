#pragma once

#include "check/ProvisionalList.h"

#include <QString>
#include <vector>

// Files of the provisional list for the cataloguing program's book-record import: one line (or
// row) per book with the book-record texts in the import's order under their column names
// (syomei1 ... URL, ISBN, NDC), then the day the book went on the list and the scan's sequence
// number. Each export asks before it replaces an existing file and returns false when the user
// declined; the file is put in place only when complete, and a failure throws DbError.

// Code page 932, CR LF after every line, texts in double quotes, numbers bare.
bool ProvisionalListToCSV(const std::vector<ProvisionalBook>& books, const QString& fileName);
// An .xlsx workbook with one sheet "仮登録リスト", the column names in its first row.
bool ProvisionalListToXlsx(const std::vector<ProvisionalBook>& books, const QString& fileName);
