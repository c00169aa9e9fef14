#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

// A school library as a stock-take meets it, for benchmarks: books with titles, authors and
// call numbers of real length (Japanese, "913.6-ナツ-2"), publishers, ISBNs and the other
// columns a library fills, NDC classes weighted as school libraries hold them, five storage
// places, loans (a kashibo row, or kashidashiF), returned loans, discarded and deleted books.
// Book numbers are given in the order the books were registered, which is no shelf order.
// Everything follows from `seed`.
void createShelvedLibrary(const QString& file, int books, quint32 seed = 1);

// The library's books in shelf order (CallNumberOrder: call number, then book number).
std::vector<qint64> shelfOrder(const QString& libraryFile);

// A walk of the shelves as a stock-take scans it: the books in `shelf` order, except about 3%
// not found (gone, or lent out), 1.5% standing somewhere else on their shelf, 1% scanned twice
// and 0.5% numbers the library does not know. `shuffled` scans the same in random order.
std::vector<qint64> walkOfShelves(const std::vector<qint64>& shelf, bool shuffled,
                                  quint32 seed = 2);

// Creates the check list `file` (chkTBL as the check window makes it) holding `numbers`, SNo
// counting from 1.
void writeCheckList(const QString& file, const std::vector<qint64>& numbers);

// Notes a walker and a time for every row of the check list `file` (chkScan, as the check
// window writes it): `walkers` PCs taking turns along the list, 5,000 scans each, a scan every
// 3 seconds from 2026-12-10 09:00 local time.
void noteScanWalkers(const QString& file, int walkers);
