/*
 * Sets up stock-takes from a fixed table and turns their results back into short strings that can
 * be compared with the same table. For a case, createReasonLibrary writes the books and loans into
 * a library file, and writeReasonScans writes the scans into a list whose tables exist already.
 * Once a check has been run over both, reasonsOf, rescanOf and loanedButFoundOf flatten its
 * StockResults into the forms that the case's reasons, rescan and loanedButFound hold. Scan times
 * and loan stamps share one clock, local time on 2026-12-10, so whether a loan or return falls
 * before or after a scan follows from the minutes.
 */
#include "ReasonCases.h"

#include "SampleDatabases.h"
#include "check/ScanOrigin.h"
#include "check/StockResults.h"
#include "data/Connection.h"

#include <QDateTime>

namespace {

using Scan = ReasonCase::Scan;
using Section = StockResults::Section;

// Walker w scans `books` from `minute` on, a minute apart; the shelf 210-カ first.
std::vector<Scan> walk(char w, std::initializer_list<int> books, int minute = 0) {
    // The position in the list sets the time: walk('a', {104, 105}, 35) has 104 at minute 35 and
    // 105 at minute 36.
    std::vector<Scan> out;
    for (const int b : books)
        out.push_back({b, w, minute++});
    return out;
}
// Joins walks in the order written, not by time, and that order becomes the SNo order. With b
// starting at minute 2 after a's five books, b's first scan gets SNo 6 although a's fifth, at
// minute 4, is later.
std::vector<Scan> operator+(std::vector<Scan> a, const std::vector<Scan>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// The braces make this a std::initializer_list<int>, which is what walk() takes. The order
// matters: 105, for one, is seventh and so scanned at minute 6, and the loan times in the cases
// are chosen around such minutes.
const auto WholeShelfBut103 = {201, 202, 203, 101, 102, 104, 105, 106, 107, 108, 109};

// Epoch milliseconds of a minute after 10:00 local time; minute 5 is 300000 ms after the start.
// Local time is used because the loan stamps in the cases are plain local text without a zone.
qint64 at(int minute) {
    return QDateTime(QDate(2026, 12, 10), QTime(10, 0)).toMSecsSinceEpoch() + qint64(minute) * 60000;
}

} // namespace

// The table is built on the first call and lives until the program ends, so references to its
// cases stay valid. The times decide many of the outcomes. In the 30 minute pause, 102 is scanned
// at minute 4 and 104 at minute 35, a gap of 31 where two minutes would have left room for 103; in
// the 5 minute one the gap is 6. A return at 10:02 comes before the walk passes 103 and leaves it
// 不明, one at 14:30 comes after. A loan of 105 at 09:30 precedes its scan at 10:06 and is reported,
// one at 11:00 is not.
const std::vector<ReasonCase>& reasonCases() {
    // 103 stands between 102 (scanned at minute 4 in one walk of the whole shelf) and 104
    // (minute 5).
    static const std::vector<ReasonCase> cases = {
        {"a walk past the book: not there", walk('a', WholeShelfBut103), {}, "103 不明", "", ""},
        {"the walk left at the book for another shelf and came back",
         walk('a', {101, 102, 201, 202, 203, 104, 105, 106, 107, 108, 109}), {},
         "103 読み漏れの疑い", "913-ア-2 から 913-ア-4 まで 103", ""},
        {"a book out of place between its neighbours is no break",
         walk('a', {201, 202, 203, 101, 102, 108, 104, 105, 106, 107, 109}), {}, "103 不明", "", ""},
        {"two PCs meeting at it",
         walk('a', {201, 202, 203, 101, 102}) + walk('b', {104, 105, 106, 107, 108, 109}, 2), {},
         "103 読み漏れの疑い", "913-ア-2 から 913-ア-4 まで 103", ""},
        {"a pause of 30 minutes at it",
         walk('a', {201, 202, 203, 101, 102}) + walk('a', {104, 105, 106, 107, 108, 109}, 35), {},
         "103 読み漏れの疑い", "913-ア-2 から 913-ア-4 まで 103", ""},
        {"a pause of 5 minutes is no break",
         walk('a', {201, 202, 203, 101, 102}) + walk('a', {104, 105, 106, 107, 108, 109}, 10), {},
         "103 不明", "", ""},
        {"four books in a row not there: a stretch skipped",
         walk('a', {201, 202, 203, 101, 106, 107, 108, 109}), {},
         "102 読み漏れの疑い 103 読み漏れの疑い 104 読み漏れの疑い 105 読み漏れの疑い",
         "913-ア-1 から 913-ア-6 まで 102 103 104 105", ""},
        {"the shelf's end never reached", walk('a', {201, 202, 203, 101, 102, 103, 104, 105, 106, 107}),
         {}, "108 読み漏れの疑い 109 読み漏れの疑い", "913-ア-7 から 913-ア-9 まで 108 109", ""},
        {"on loan now", walk('a', WholeShelfBut103), {{103, true, "2026-12-01 09:00:00", ""}},
         "103 貸出中", "", ""},
        {"returned before the walk", walk('a', WholeShelfBut103),
         {{103, false, "2026-11-20 09:00:00", "2026-12-09 15:00:00"}}, "103 不明", "", ""},
        {"returned during the walk, before it came by", walk('a', WholeShelfBut103),
         {{103, false, "2026-11-20 09:00:00", "2026-12-10 10:02:00"}}, "103 不明", "", ""},
        {"returned after the walk came by", walk('a', WholeShelfBut103),
         {{103, false, "2026-11-20 09:00:00", "2026-12-10 14:30:00"}}, "103 点検後に返却", "", ""},
        {"returned that day, the date alone", walk('a', WholeShelfBut103),
         {{103, false, "2026-11-20", "2026-12-10"}}, "103 点検後に返却", "", ""},
        {"returned after a skipped shelf: both to walk again",
         walk('a', {201, 202, 203, 101, 102}) + walk('b', {105, 106, 107, 108, 109}, 2),
         {{104, false, "2026-11-20 09:00:00", "2026-12-10 14:30:00"}},
         "103 読み漏れの疑い 104 点検後に返却", "913-ア-2 から 913-ア-5 まで 103 104", ""},
        {"lent after its scan: confirmed", walk('a', WholeShelfBut103),
         {{105, true, "2026-12-10 11:00:00", ""}}, "103 不明", "", ""},
        {"lent before its scan: a return not processed", walk('a', WholeShelfBut103),
         {{105, true, "2026-12-10 09:30:00", ""}}, "103 不明", "", "105"},
        {"rows without a PC or a time (a CSV): one walk, its return not placed in time",
         walk(0, WholeShelfBut103), {{103, false, "2026-11-20 09:00:00", "2026-12-10 14:30:00"}},
         "103 不明", "", ""},
        {"the range walked again clears its doubt",
         walk('a', {101, 102, 201, 202, 203, 104, 105, 106, 107, 108, 109}) +
             walk('b', {102, 103, 104}, 30),
         {}, "", "", ""},
        {"the range walked again: not there after all",
         walk('a', {101, 102, 201, 202, 203, 104, 105, 106, 107, 108, 109}) +
             walk('b', {102, 104}, 30),
         {}, "103 不明", "", ""},
    };
    return cases;
}

void createReasonLibrary(const QString& file, const ReasonCase& c) {
    // The file and its tables have to exist before the connection below, which does not ask for a
    // database to be created.
    createLibraryDatabase(file);
    Connection db(QStringLiteral("reasons"), QStringLiteral("SQLite"));
    db.setDatabase(file);
    db.allOrNothing([&] {
        db.execute(QStringLiteral("INSERT INTO HKN(HKN_ID, HKN) VALUES (1, '一般書架')"));
        // arg() replaces every place of the lowest marker, so the second value fills both title
        // and call number: v = 3 gives (103, 'A3', '913-ア-3', 913, 1). One-digit volumes keep text
        // order equal to shelf order, which reasonsOf() relies on.
        for (int v = 1; v <= 9; ++v)
            db.execute(QStringLiteral("INSERT INTO BOOK(BOOK_ID, syomei2, seikyu, NDC_ID, HKN_ID) "
                                      "VALUES (%1, 'A%2', '913-ア-%2', 913, 1)")
                           .arg(100 + v)
                           .arg(v));
        for (int v = 1; v <= 3; ++v)
            db.execute(QStringLiteral("INSERT INTO BOOK(BOOK_ID, syomei2, seikyu, NDC_ID, HKN_ID) "
                                      "VALUES (%1, 'K%2', '210-カ-%2', 210, 1)")
                           .arg(200 + v)
                           .arg(v));
        // The borrower is the same for every loan and is part of the text, so the four parameters
        // are book, flag, lending and return.
        Statement loan = db.prepare("INSERT INTO kashibo(BOOK_ID, NAME_ID, kashiFlg, kashidashibi, "
                                    "henkyakubi) VALUES (?, 'P00001', ?, ?, ?)");
        for (const ReasonCase::Loan& l : c.loans) {
            loan.bind(1, l.book);
            loan.bind(2, l.current ? QStringLiteral("1") : QStringLiteral("0"));
            // An empty text becomes NULL, as for a book not returned yet. Other stamps go in as
            // written, so a date alone stays a date alone.
            const auto stamp = [](const char* text) {
                return *text ? QVariant(QString::fromLatin1(text)) : QVariant();
            };
            loan.bind(3, stamp(l.lentAt));
            loan.bind(4, stamp(l.returnedAt));
            loan.step();
            // Makes the statement ready for the next loan; the four values are bound anew each
            // time.
            loan.reset();
        }
    });
}

void writeReasonScans(Connection& list, const ReasonCase& c) {
    list.allOrNothing([&] {
        Statement row = list.prepare("INSERT INTO chkTBL(SNo, Book_ID) VALUES (?, ?)");
        // Raised before use, so the first row is 1. The same number ties the origin recorded below
        // to its row.
        qint64 sno = 0;
        for (const Scan& s : c.scans) {
            row.bind(1, ++sno);
            row.bind(2, s.book);
            row.step();
            row.reset();
            // Walker 0 writes the row alone, with no PC and no time; its minutes go unused. For
            // the others the PC's identifier is the letter repeated 32 times, so equal letters are
            // one PC and 'a' and 'b' are two.
            if (s.walker)
                ScanOrigin::record(list, sno, QByteArray(32, s.walker), at(s.minute));
        }
    });
}

QString reasonsOf(const StockResults& r) {
    // Both sections in shelf order, merged by the shelf (their call numbers sort as text here).
    std::vector<std::pair<QString, QString>> rows;
    // Each section comes as a list of its own, while a case names its books in one run along the
    // shelf, so the rows are gathered with their call number as the sort key.
    for (const Section s : {Section::Missing, Section::OnLoan})
        for (size_t i = 0; i < r.count(s); ++i) {
            const StockResults::Row row = r.row(s, i);
            rows.emplace_back(row.callNumber, row.number + u' ' + row.reason);
        }
    // Pairs compare by call number first and by text only when those are equal. As text a volume
    // 10 would come before 2, so the books must keep to one-digit volumes.
    std::sort(rows.begin(), rows.end());
    QStringList out;
    for (const auto& [call, text] : rows)
        out << text;
    return out.join(u' ');
}

QString rescanOf(const StockResults& r) {
    QStringList ranges;
    QString range;
    // Rows of one range must follow each other, as a new entry starts whenever the range text
    // changes. Four rows of "913-ア-1 から 913-ア-6 まで" with the numbers 102 to 105 become that text
    // followed by " 102 103 104 105".
    for (size_t i = 0; i < r.count(Section::Rescan); ++i) {
        const StockResults::Row row = r.row(Section::Rescan, i);
        // A first range that is not empty differs from the empty start value, which creates the
        // entry that the numbers are appended to.
        if (row.range != range) {
            ranges << row.range;
            range = row.range;
        }
        ranges.back() += u' ' + row.number;
    }
    return ranges.join(QStringLiteral(" / "));
}

// Keeps the section's own order, without sorting; an empty section gives an empty string, as most
// cases expect.
QString loanedButFoundOf(const StockResults& r) {
    QStringList out;
    for (size_t i = 0; i < r.count(Section::LoanedButFound); ++i)
        out << r.row(Section::LoanedButFound, i).number;
    return out.join(u' ');
}
