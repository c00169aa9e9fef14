#pragma once

#include "check/StockResults.h"
#include "data/Sqlite.h"
#include "util/CallNumber.h"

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
// newest snapshot that was not taken of the very same list (a stock-take closed and then looked
// at again compares with the one before it).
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

    // The history file `file`, made when first written. Throws DbError when it cannot be read.
    explicit StockHistory(QString file);
    ~StockHistory();
    StockHistory(const StockHistory&) = delete;
    StockHistory& operator=(const StockHistory&) = delete;

    const QString& file() const { return file_; }
    // The shelf order of the sections (shelf.wordHeads); the default word heads unless set.
    void setOrder(CallNumberOrder order) { order_ = std::move(order); }

    // Keeps a snapshot of `results` closed at `at`, in one transaction; returns its id.
    qint64 close(const StockResults& results, const QByteArray& listSignature, const QDateTime& at);
    // Every snapshot, newest first.
    std::vector<Snapshot> snapshots();
    // The books of a snapshot in number order.
    std::vector<std::pair<qint64, State>> books(qint64 id);
    // Deletes a snapshot with its books; false when there is none.
    bool remove(qint64 id);

    // Compares `now` (of the list with `listSignature`, computed at `computedAt`) with the
    // closed stock-takes. Details of books found again are read from `libraryFile`, read-only.
    // At most `earlierKept` snapshots are kept in `earlier`.
    Comparison compare(const StockResults& now, const QByteArray& listSignature,
                       const QString& libraryFile, const QDateTime& computedAt,
                       int earlierKept = 4);

    // What tells one list from another: a digest of every row of the check list `listFile`;
    // empty when the file or its table is missing.
    static QByteArray listSignature(const QString& listFile);

    static QString title(Section section); // 「2回連続未確認」, 「前回未確認→今回確認」
    static QStringList columnTitles(Section section);
    static QString cell(const Row& row, Section section, int column);
    static bool isNumeric(Section section, int column);
    static int displayWidth(Section section, int column); // characters
    static QString stateName(State state);                // 未確認, 貸出中, 確認

private:
    // Opens the file when it is not open; false when it does not exist and `create` is false.
    bool openFile(bool create);
    void exec(const char* sql);
    QString file_;
    CallNumberOrder order_;
    SqliteHandle db_;
};
