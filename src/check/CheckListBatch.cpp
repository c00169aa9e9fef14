#include "check/CheckList.h"

#include "data/DbError.h"
#include "data/Sqlite.h"
#include "util/ScanCode.h"

#include <QScopeGuard>

namespace {

// Progress is told this often; more often would cost a window more than the scans.
constexpr qsizetype ProgressEvery = 500;

} // namespace

std::vector<ScanOutcome> CheckList::scanAll(const QStringList& codes,
                                            const std::function<void(qsizetype)>& progress) {
    if (shared())
        throw DbError(QStringLiteral(
            "サーバーの点検リスト（共有）には、ファイルからまとめて読み込むことはできません。\r\n"
            "すべてを記録するか何も記録しないかを、サーバーに送る途中で保証できないためです。\r\n"
            "このPCだけの点検リストで読み込むか、コードを読み取り欄に入力してください。"));
    batch_ = true; // its progress lets events through
    const auto batchDone = qScopeGuard([this] { batch_ = false; });
    std::vector<ScanOutcome> outcomes(size_t(codes.size()));
    // The library is checked first, outside the list's transaction, with the key as the
    // integer a typed scan's lookup converts it to.
    {
        Statement find;
        // One read transaction for all lookups: outside one, every statement takes and drops
        // the file's lock and checks the file for changes, which costs more than the lookup.
        sqlite3* library = LookupReady ? UniConnection1.handle() : nullptr;
        if (library) {
            sqlite3_exec(library, "BEGIN", nullptr, nullptr, nullptr);
            find = UniConnection1.prepare(
                (QStringLiteral("SELECT 1 FROM ") + quoteIdentifier(QStringLiteral("Book")) +
                 QStringLiteral(" WHERE ") + quoteIdentifier(QStringLiteral("BOOK_ID")) +
                 QStringLiteral(" = ?"))
                    .toUtf8());
        }
        const auto endRead = qScopeGuard([&] {
            find = Statement();
            if (library)
                sqlite3_exec(library, "COMMIT", nullptr, nullptr, nullptr);
        });
        for (qsizetype i = 0; i < codes.size(); ++i) {
            ScanOutcome& o = outcomes[size_t(i)];
            o.typed = codes[i];
            o.digits = ScanDigits(o.typed);
            o.isbn = IsIsbnBarcode(o.typed);
            if (!o.digits.isEmpty())
                o.Book_ID = o.digits.toLongLong();
            if (!find) {
                o.check = ScanOutcome::Check::NotChecked;
            } else if (o.Book_ID) {
                find.reset();
                find.bind(1, QVariant(*o.Book_ID));
                o.check = find.step() ? ScanOutcome::Check::Known : ScanOutcome::Check::Unknown;
            } else {
                o.check = ScanOutcome::Check::Unknown;
            }
        }
    }

    withListClosed([&] {
        FDTable1.disableControls();
        const auto enable = qScopeGuard([this] { FDTable1.enableControls(); });
        Connection& ck = FDConnectionCK;
        ck.startTransaction();
        try {
            Statement insert =
                ck.prepare(QByteArrayLiteral("INSERT INTO chkTBL(Book_ID) VALUES (?)"));
            for (qsizetype i = 0; i < codes.size(); ++i) {
                ScanOutcome& o = outcomes[size_t(i)];
                insert.reset();
                insert.bind(1, o.Book_ID ? QVariant(*o.Book_ID) : QVariant());
                insert.step();
                o.SNo = ck.lastInsertRowId();
                if (progress && (i + 1) % ProgressEvery == 0)
                    progress(i + 1);
            }
            ck.commit();
        } catch (...) {
            // The list stays exactly as it was before the file.
            ck.rollback();
            throw;
        }
    });
    // Reopening read the list again, so the counts and the marks know every new row.
    const int rows = count();
    for (ScanOutcome& o : outcomes) {
        o.recorded = true;
        o.count = rows;
    }
    if (progress)
        progress(codes.size());
    return outcomes;
}
