/*
 * Loads the library's books into a sorted array of small entries whose texts lie end to end in one
 * string. Reading collects the loans first, then adds one entry per book row, and finishing sorts
 * the entries, drops duplicates and counts the held books. Lookups are binary searches, so they
 * are right only after finishing. What a lookup returns are views into the shared string, not
 * copies.
 */
#include "check/LibraryIndex.h"

#include "check/Holdings.h"
#include "check/LibraryRows.h"
#include "check/LibraryState.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Statement.h"

#include <QSet>
#include <algorithm>
#include <limits>
#include <unordered_set>

namespace {

// A text longer than a scan shows is cut: the feedback shows one line of it.
constexpr qsizetype LongestText = 2000;

// The limit also keeps each length within the 16 bits an entry has for it.
QStringView cut(QStringView s) {
    return s.left(LongestText);
}

// The books with a loan record whose flag is set; none where the library keeps no loan table.
std::unordered_set<qint64> readLoans(Connection& c) {
    std::unordered_set<qint64> loans;
    const QSet<QString> columns = ColumnsOf(c, QStringLiteral("kashibo"));
    if (!columns.contains(QStringLiteral("book_id")) ||
        !columns.contains(QStringLiteral("kashiflg")))
        return loans;
    Statement st =
        c.prepare((QStringLiteral("SELECT ") + quoteIdentifier(QStringLiteral("Book_ID")) + u',' +
                   quoteIdentifier(QStringLiteral("kashiFlg")) + QStringLiteral(" FROM ") +
                   c.sqlTable(QStringLiteral("kashibo")))
                      .toUtf8());
    // One row with its flag set puts the book on loan, whatever its other rows say; rows without a
    // whole book number are passed over.
    while (st.step())
        if (st.columnIsInteger(0) && IsFlagSet(st.column(1)))
            loans.insert(st.columnInt64(0));
    return loans;
}

} // namespace

void LibraryIndex::add(qint64 id, bool held, bool onLoan, QStringView title, QStringView author,
                       QStringView callNumber) {
    // The margin is the longest three texts together, 3 * 2000 = 6000 characters, so the start and
    // end of what is added here still fit in 32 bits. Clearing the texts before the flags are
    // built makes them read as missing.
    if (qsizetype(text_.size()) > std::numeric_limits<quint32>::max() - 3 * LongestText)
        title = author = callNumber = {}; // beyond four thousand million characters: numbers only
    // Lengths alone cannot tell an empty text from a missing one, so each text has a flag. A held
    // book not on loan, with a title, an empty author and no call number, gets 1 + 4 + 8 = 13.
    const quint8 flags = (held ? HeldFlag : 0) | (onLoan ? LoanFlag : 0) |
                         (title.isNull() ? 0 : TitleFlag) | (author.isNull() ? 0 : AuthorFlag) |
                         (callNumber.isNull() ? 0 : CallFlag);
    title = cut(title);
    author = cut(author);
    callNumber = cut(callNumber);
    Entry e{id,
            quint32(text_.size()),
            quint16(title.size()),
            quint16(author.size()),
            quint16(callNumber.size()),
            flags};
    text_ += title;
    text_ += author;
    text_ += callNumber;
    entries_.push_back(e);
}

void LibraryIndex::finish() {
    // Read in key order as a rule, so this costs one pass.
    const auto byId = [](const Entry& a, const Entry& b) { return a.id < b.id; };
    // The sort must be stable: the pass below relies on equal numbers still being in the order
    // they were added.
    if (!std::is_sorted(entries_.begin(), entries_.end(), byId))
        std::stable_sort(entries_.begin(), entries_.end(), byId);
    // Of equal numbers the last one added stands.
    auto out = entries_.begin();
    // Compacts in place. With the numbers 5, 5, 7 the second 5 overwrites the first, 7 moves to
    // the second place, and the erase drops the leftover third entry. The texts of a replaced
    // entry stay in text_, unreferenced.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (out != entries_.begin() && (out - 1)->id == it->id)
            *(out - 1) = *it;
        else
            *out++ = *it;
    }
    entries_.erase(out, entries_.end());
    entries_.shrink_to_fit();
    // Counted after duplicates are gone, so a number counts once, by its last entry.
    held_ = std::count_if(entries_.begin(), entries_.end(),
                          [](const Entry& e) { return (e.flags & HeldFlag) != 0; });
    text_.squeeze();
}

std::optional<LibraryIndex::Book> LibraryIndex::find(qint64 id) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                     [](const Entry& e, qint64 n) { return e.id < n; });
    if (it == entries_.end() || it->id != id)
        return std::nullopt;
    // An empty text still points into the buffer, so it is not taken for a null one.
    const QChar* at = text_.constData() + it->text;
    const auto part = [&](quint8 flag, qsizetype from, qsizetype length) {
        return (it->flags & flag) ? QStringView(at + from, length) : QStringView();
    };
    // The offsets repeat the order in which add appended the texts: with a title of 3 and an
    // author of 2 characters, the author starts at 3 and the call number at 5. The views are good
    // only while text_ lives unchanged.
    return Book{part(TitleFlag, 0, it->titleLength),
                part(AuthorFlag, it->titleLength, it->authorLength),
                part(CallFlag, it->titleLength + it->authorLength, it->callLength),
                (it->flags & HeldFlag) != 0, (it->flags & LoanFlag) != 0};
}

LibraryIndex LibraryIndex::read(Connection& c, LibraryState& state) {
    using namespace LibraryBook;
    LibraryIndex index;
    state = {};
    try {
        const QSet<QString> columns = ColumnsOf(c, TableName);
        if (!columns.contains(Key.toLower())) {
            state.problem = columns.isEmpty() ? LibraryState::Problem::NoTable
                                              : LibraryState::Problem::NoKeyColumn;
            return index;
        }
        const std::unordered_set<qint64> loans = readLoans(c);
        // A missing column is selected as NULL, which keeps the result positions 0 to 6 the same
        // for every library.
        const auto column = [&](const QString& name) {
            return columns.contains(name.toLower()) ? quoteIdentifier(name)
                                                    : QStringLiteral("NULL");
        };
        Statement st =
            c.prepare((QStringLiteral("SELECT ") + quoteIdentifier(Key) + u',' + column(Discarded) +
                       u',' + column(Deleted) + u',' + column(QStringLiteral("kashidashiF")) +
                       u',' + column(Title) + u',' + column(Author) + u',' + column(CallNumber) +
                       QStringLiteral(" FROM ") + c.sqlTable(TableName))
                          .toUtf8());
        // Reused for each row; add copies the characters into the index before the next row
        // replaces them.
        QString title, author, call;
        while (st.step()) {
            if (!st.columnIsInteger(0))
                continue;
            const qint64 id = st.columnInt64(0);
            const bool held = IsHeld(st.column(1), st.column(2));
            const bool onLoan = IsFlagSet(st.column(3)) || loans.count(id) > 0;
            st.textOf(4, title);
            st.textOf(5, author);
            st.textOf(6, call);
            index.add(id, held, onLoan, title, author, call);
        }
        // Needed before returning, as find and held depend on it.
        index.finish();
    } catch (const ConnectionLost&) {
        // Caught ahead of the general handler, so a lost server reaches the caller instead of
        // being noted in state.
        throw;
    } catch (const std::exception&) {
        // Drops the books read before the failure, so a partial list is not mistaken for the whole
        // library.
        index = LibraryIndex();
        state = LibraryState::ofCurrentError();
    }
    return index;
}
