/*
 * Writes stock-take history as CSV, either one section of a comparison or a whole snapshot. Both
 * functions pass a callback to WriteFileAtomically and return its answer. Inside it a CsvWriter
 * gathers lines as text and hands them, encoded, to the device. The writer is local to the
 * callback, so its destructor writes the last partial block before the callback returns.
 */
#include "exchange/HistoryExport.h"

#include "data/Csv.h"
#include "exchange/StockExport.h"

namespace {

// Lines are encoded and written in blocks of about this many characters.
constexpr qsizetype WriteBlock = 32 * 1024;

// Collects lines and writes them encoded, block by block.
class CsvWriter {
public:
    explicit CsvWriter(QIODevice& out) : out_(out) {}
    ~CsvWriter() { flush(); }
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    // Fields are joined as they are, so the caller must have quoted them already.
    void line(const QStringList& fields) {
        block_ += fields.join(u',');
        block_ += QStringLiteral("\r\n");
        // Tested after a whole line is added, so no line is split between blocks and a block may
        // run past the limit.
        if (block_.size() >= WriteBlock)
            flush();
    }
    void flush() {
        out_.write(CSVEncode(block_));
        block_.truncate(0);
    }

private:
    QIODevice& out_;
    QString block_;
};

QStringList quoted(const QStringList& values) {
    QStringList out;
    for (const QString& v : values)
        out << CSVQuoted(v);
    return out;
}

// Accepts ASCII digits only: "120" passes, while "", "-5" and "1.5" do not.
bool isWholeNumber(const QString& text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

bool StockHistoryToCSV(const StockHistory::Comparison& history, StockHistory::Section section,
                       const QString& fileName) {
    return WriteFileAtomically(fileName, [&](QIODevice& out) {
        CsvWriter csv(out);
        const QStringList titles = StockHistory::columnTitles(section);
        csv.line(quoted(titles));
        for (const StockHistory::Row& row : history.rows(section)) {
            QStringList fields;
            for (int c = 0; c < titles.size(); ++c) {
                const QString value = StockHistory::cell(row, section, c);
                // A numeric column can still hold an empty or non-digit text; that value is quoted
                // like any other text.
                fields << (StockHistory::isNumeric(section, c) && isWholeNumber(value)
                               ? value
                               : CSVQuotedText(value));
            }
            csv.line(fields);
        }
    });
}

bool SnapshotToCSV(const StockHistory::Snapshot& snapshot,
                   const std::vector<std::pair<qint64, StockHistory::State>>& books,
                   const QString& fileName) {
    return WriteFileAtomically(fileName, [&](QIODevice& out) {
        CsvWriter csv(out);
        csv.line(quoted({QStringLiteral("点検日"), QStringLiteral("範囲"),
                         QStringLiteral("図書番号"), QStringLiteral("状態")}));
        // Date and scope are the same on every line, so they are prepared once before the loop.
        const QString date =
            CSVQuoted(snapshot.closedAt.toString(QStringLiteral("yyyy/MM/dd HH:mm")));
        const QString scope = CSVQuotedText(snapshot.scopeLabel); // may name a place
        for (const auto& [number, state] : books)
            csv.line(
                {date, scope, QString::number(number), CSVQuoted(StockHistory::stateName(state))});
    });
}
