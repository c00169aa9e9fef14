#pragma once

#include "check/StockResults.h"
#include "data/Sqlite.h"
#include "util/CallNumber.h"

class Connection;

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>
#include <vector>

// The closed stock-takes of a library, kept in a SQLite file of this program's own in the data
// folder (never in the family's files): for each, when it was closed, its scope and counts, and
// the number of every holding it did not confirm and of every book it found. Closing reads the
// results only; the check list is never touched.
//
// A history compares the results of today with the last closed stock-take before them: the
// newest snapshot that was not taken of the same stock-take. A stock-take runs from a clearing
// of the list to the next: its signature is its first scan (ListReader::signature), so one
// closed and then scanned on and looked at again compares with the one before it.
class StockHistory {
public:
    static inline const QString FileName = QStringLiteral("stockHistory.db3");

    // What a snapshot says of a book.
    enum class State { Missing = 0, OnLoan = 1, Found = 2 };

    struct Snapshot {
        qint64 id = 0;
        QDateTime closedAt;
        StockResults::Scope scope;
        QString scopeLabel;
        StockResults::Count total;
        std::array<StockResults::Count, 10> classes{};
        qint64 unknown = 0;  // scanned numbers the library did not know
        qint64 repeated = 0; // numbers scanned more than once
        QByteArray listSignature;
    };

    enum class Section { MissingTwice, FoundAgain };
    static constexpr std::array<Section, 2> Sections = {Section::MissingTwice, Section::FoundAgain};

    struct Row {
        QString number, title, author, callNumber, place;
        int times = 0;      // MissingTwice: stock-takes in a row the book was missing, today's too
        QString years;      // MissingTwice: the years of those stock-takes, "2025・2026"
        QString lastClosed; // FoundAgain: when the stock-take that missed it was closed
        QString reasons;    // MissingTwice: "2回とも不明", "前回読み漏れの疑い・今回不明"
    };

    // The two history sections of today's results, and the stock-takes before them.
    struct Comparison {
        std::optional<Snapshot> previous; // none: nothing to compare with
        std::vector<Row> missingTwice;    // in shelf order, as the missing list
        std::vector<Row> foundAgain;      // in shelf order
        std::vector<Snapshot> earlier;    // the closed stock-takes before today, oldest first
        const std::vector<Row>& rows(Section s) const {
            return s == Section::MissingTwice ? missingTwice : foundAgain;
        }
    };

    // The history file `file`, made when first written. A file of an older layout is brought up
    // to date when opened, one of a newer layout read as far as this program knows it. Throws
    // DbError, in Japanese and naming the file, when it cannot be read or written.
    explicit StockHistory(QString file);
    ~StockHistory();
    StockHistory(const StockHistory&) = delete;
    StockHistory& operator=(const StockHistory&) = delete;

    const QString& file() const { return file_; }
    // The shelf order of the sections (shelf.wordHeads); the default word heads unless set.
    void setOrder(CallNumberOrder order) { order_ = std::move(order); }

    // New: a stock-take closed already (a snapshot of the same list signature) is refused;
    // Replace: its snapshot gives way to the new one, in the same transaction.
    enum class Closing { New, Replace };
    // Keeps a snapshot of `results` closed at `at`, in one transaction; returns its id. What
    // is refused is said by a DbError, with when the stock-take was closed.
    qint64 close(const StockResults& results, const QByteArray& listSignature, const QDateTime& at,
                 Closing closing = Closing::New);
    // The snapshot of the stock-take with `listSignature`, when it was closed.
    std::optional<Snapshot> closedAs(const QByteArray& listSignature);
    // Every snapshot, newest first.
    std::vector<Snapshot> snapshots();
    // The books of a snapshot in number order.
    std::vector<std::pair<qint64, State>> books(qint64 id);
    // Deletes a snapshot with its books; false when there is none.
    bool remove(qint64 id);

    // Compares `now` (of the list with `listSignature`, computed at `computedAt`) with the
    // closed stock-takes before it: those of another list signature, that is of an earlier
    // stock-take (ListReader::signature). Details of books found again are read from
    // `library` (none: numbers alone). At most `earlierKept` snapshots are kept in `earlier`.
    Comparison compare(const StockResults& now, const QByteArray& listSignature,
                       Connection* library, const QDateTime& computedAt, int earlierKept = 4);

    static QString title(Section section); // 「2回連続未確認」, 「前回未確認→今回確認」
    static QStringList columnTitles(Section section);
    static QString cell(const Row& row, Section section, int column);
    static bool isNumeric(Section section, int column);
    static int displayWidth(Section section, int column); // characters
    static QString stateName(State state);                // 未確認, 貸出中, 確認
    // The reasons of a book missing in two stock-takes in a row, as MissingTwice says them:
    // "2回とも不明" tells a book lost from "2回とも読み漏れの疑い", a shelf skipped twice.
    static QString reasonsInARow(MissingReasons::Reason previous, MissingReasons::Reason now);

private:
    // Opens the file when it is not open, brought up to date; false when it does not exist and
    // `create` is false.
    bool openFile(bool create);
    // Adds the columns a file of an older layout lacks; notes whether rows can be added.
    void bringUpToDate();
    qint64 write(const StockResults& results, const QByteArray& listSignature, const QDateTime& at,
                 Closing closing);
    bool erase(qint64 id);
    void exec(const char* sql);
    QString file_;
    CallNumberOrder order_;
    SqliteHandle db_;
    bool writable_ = true; // no column of a newer layout wants a value this program lacks
};
