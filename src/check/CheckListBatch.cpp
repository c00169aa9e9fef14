/*
 * Keeps a whole batch of codes in two phases. First each code is turned into an outcome and a book
 * number without touching the list, then storeAll() keeps them together. Only after it returns are
 * rows, tally and waiting scans updated, so an exception from it leaves them without any of the
 * batch.
 */
#include "check/CheckList.h"

#include "data/DbError.h"
#include "util/ScanCode.h"

#include <QDateTime>
#include <QScopeGuard>

std::vector<ScanOutcome> CheckList::scanAll(const QStringList& codes,
                                            const std::function<void(qsizetype)>& progress,
                                            const std::vector<qint64>& times,
                                            const QByteArray& walker) {
    if (!store_)
        throw DbError(QStringLiteral("点検リストが開かれていません。"));
    std::vector<ScanOutcome> outcomes(size_t(codes.size()));
    std::vector<std::optional<qint64>> books;
    books.reserve(outcomes.size());
    for (qsizetype i = 0; i < codes.size(); ++i) {
        ScanOutcome& o = outcomes[size_t(i)];
        o.typed = codes[i];
        o.digits = ScanDigits(o.typed);
        o.isbn = IsIsbnBarcode(o.typed);
        lookUp(o);
        // A code without digits keeps an empty Book_ID but is still stored, so books, marks and
        // outcomes stay index for index with codes.
        if (!o.digits.isEmpty())
            o.Book_ID = o.digits.toLongLong();
        books.push_back(o.Book_ID);
    }
    batch_ = true; // a progress bar lets events through: another scan waits for the file
    const auto done = qScopeGuard([this] { batch_ = false; });
    // One walk, the reader's who scanned them, each at its own time where the file says it.
    const QByteArray client = clientOf(walker);
    std::vector<ScanMark> marks;
    marks.reserve(outcomes.size());
    for (size_t i = 0; i < outcomes.size(); ++i)
        marks.push_back({client, i < times.size() ? times[i] : 0});
    const std::vector<ListStore::Stored> stored = store_->storeAll(books, marks, progress);

    // Taken after storeAll(), as events let through meanwhile may change both lists. With 10 rows
    // before and 3 added, the views get one rowsInserted(10, 12).
    const int firstRow = rowCount(), firstWaiting = waiting();
    for (size_t i = 0; i < outcomes.size(); ++i) {
        ScanOutcome& o = outcomes[i];
        o.recorded = true;
        if (stored[i].SNo > 0) {
            o.SNo = stored[i].SNo;
            const ScanTally::Scan scan = tally_.addScan(o.Book_ID, o.SNo);
            o.scanNumber = scan.scanNumber;
            o.firstSNo = scan.firstSNo;
            // rowOf() finds rows by binary search, so sequence numbers must ascend as they are
            // appended.
            rows_.push_back({o.SNo, o.Book_ID});
        } else {
            o.queued = true;
            // Row 0 means not told yet; delivered() fills it in, and rowsArrived() matches the row
            // by it.
            pending_[stored[i].ticket] = {o.Book_ID, 0};
            if (o.Book_ID)
                ++pendingBooks_[*o.Book_ID];
            waiting_.push_back({stored[i].ticket, o.Book_ID});
        }
    }
    if (rowCount() > firstRow)
        Q_EMIT rowsInserted(firstRow, rowCount() - 1);
    if (waiting() > firstWaiting)
        Q_EMIT waitingInserted(firstWaiting, waiting() - 1);
    // A second pass, so each outcome carries the totals after the whole batch.
    for (ScanOutcome& o : outcomes) {
        o.count = count();
        o.progress = tally_.progress();
    }
    Q_EMIT stateChanged();
    if (progress)
        progress(codes.size());
    return outcomes;
}
