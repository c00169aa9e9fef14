#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QPagedPaintDevice;
class QPainter;

// A list printed as a table over as many pages as it needs, under its title and a line about
// it, with the column titles on every page. Cells that do not fit their column go on over more
// lines, so a long place or call number is printed whole; only the titles of books are cut
// with "…". A column may be a box to tick.
struct PrintTable {
    QString title;    // 「未確認図書一覧」
    QString subtitle; // the scope, the count, when
    QString none;     // printed when there is no row
    QStringList headings;
    std::vector<double> shares; // of the page width, per column
    int titleColumn = -1;       // cut to one line
    int tickColumn = -1;        // a box to tick, no text
    size_t rows = 0;
    std::function<QString(size_t row, int column)> cell;
};

// Prints `tables` on `device` one after another, each from a new page, the pages numbered
// over them all.
void PrintTables(QPagedPaintDevice& device, QPainter& p, const std::vector<PrintTable>& tables);
