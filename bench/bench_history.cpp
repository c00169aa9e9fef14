// Handheld reader files and the stock-take history at the size of a large school library:
//   BM_CodeFile        a file of 100,000 codes (CR LF, a time stamp column, about 2% unknown
//                      numbers, some ISBN barcodes) into an empty check list, against a library
//                      of 100,000 books: reading, the library check and the one transaction;
//   BM_RefuseFile      files that are no reader's, refused before anything is asked: 300 MB
//                      of random bytes (/0, refused unread by their size), 30 MB of random
//                      bytes (/1, read and refused by their first zero byte), 30 MB of text
//                      lines with a number in each (/2, read, decoded and looked through whole,
//                      then refused by their share of code-like lines, the largest a file can
//                      cost); peak_mb is the process's peak memory, so run each
//                      alone (--benchmark_filter=BM_RefuseFile/1) for its own figure. The
//                      anchor is BM_CheckFile, the same check of the 100,000 codes of BM_CodeFile
//                      (3.1 MB) with the library count;
//   BM_CloseStockTake  closing a stock-take of 100,000 books (the results computed beforehand;
//                      compute_ms gives their computation for the same list);
//   BM_HistorySections the two history sections of today's results over five closed
//                      stock-takes of 100,000 books each.
//
//   build-rel/bench/bench_history --benchmark_counters_tabular=true
#include "DataFolder.h"
#include "Measure.h"
#include "SampleDatabases.h"
#include "check/CheckList.h"
#include "check/CodeFileImport.h"
#include "check/FileListReader.h"
#include "check/LibraryIndex.h"
#include "check/LibraryState.h"
#include "check/StockHistory.h"
#include "check/StockResults.h"
#include "data/DbError.h"
#include "data/TDM.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <random>
#include <sqlite3.h>

namespace {

constexpr int Books = 100000;

using namespace measure;

void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK)
        throw std::runtime_error(err ? err : "sqlite error");
}

// Books 1..100,000 in ten classes and five places, some on loan and some discarded.
void makeLibrary(const QString& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    exec(db, "CREATE TABLE BOOK(BOOK_ID INTEGER PRIMARY KEY AUTOINCREMENT, syomei2 VARCHAR(60), "
             "cyosya1 VARCHAR(30), NDC_ID FLOAT, HKN_ID INTEGER, seikyu VARCHAR(14), "
             "kashidashiF BOOLEAN, haikiF BOOLEAN, sakujoF BOOLEAN);"
             "CREATE TABLE HKN(HKN_ID INTEGER PRIMARY KEY NOT NULL, HKN VARCHAR(24));"
             "INSERT INTO HKN VALUES (1, '一般書架'), (2, '参考図書'), (3, '絵本'), (4, '文庫'), "
             "(5, '閉架');"
             "BEGIN;"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
             "INSERT INTO BOOK SELECT i, 'サンプル図書 ' || i, '著者 ' || (i % 997), "
             "(i * 37 % 100) * 10, 1 + i % 5, "
             "printf('%03d-%s', (i * 37 % 100) * 10, char(12450 + i % 80)), "
             "CASE WHEN i % 97 = 0 THEN 'True' ELSE 0 END, "
             "CASE WHEN i % 50 = 0 THEN 1 ELSE 0 END, NULL FROM n;"
             "COMMIT;");
    sqlite3_close(db);
}

// A list of every book but about `missingPercent` of them, in random order.
void makeList(const QString& file, int missingPercent, unsigned seed) {
    QFile::remove(file);
    std::mt19937 random(seed);
    sqlite3* db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    exec(db, "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID "
             "integer); BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO chkTBL(Book_ID) VALUES(?)", -1, &st, nullptr);
    for (int i = 1; i <= Books; ++i) {
        if (int(random() % 100) < missingPercent)
            continue;
        sqlite3_bind_int64(st, 1, i);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec(db, "COMMIT");
    sqlite3_close(db);
}

struct Library {
    DataFolder folder;
    QString library = folder.file(QStringLiteral("Varov/VelNdata.db3"));
    QString list = folder.file(QStringLiteral("chkData.db3"));
    Library() {
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        makeLibrary(library);
    }
};

void BM_CodeFile(benchmark::State& state) {
    Library s;
    const QString codes = s.folder.file(QStringLiteral("reader.txt"));
    {
        std::mt19937 random(20250601);
        QByteArray bytes;
        for (int i = 0; i < Books; ++i) {
            if (i % 50 == 7)
                bytes += QByteArray::number(200000 + i); // unknown
            else if (i % 1000 == 3)
                bytes += "9784" + QByteArray::number(100000000 + i).right(9); // ISBN
            else
                bytes += QByteArray::number(1 + random() % Books).rightJustified(9, '0');
            bytes += ",2025/06/01 10:00:00\r\n";
        }
        QFile f(codes);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    DM->FDConnectionCK.setDatabase(s.list);
    CheckList list(*DM);
    list.open();
    qint64 unknown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
        const CodeFileImport r = CodeFileImport::run(list, codes);
        unknown = qint64(r.unknown.size());
    }
    state.counters["rows"] = benchmark::Counter(double(list.count()));
    state.counters["unknown"] = benchmark::Counter(double(unknown));
    list.close();
}
BENCHMARK(BM_CodeFile)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RefuseFile(benchmark::State& state) {
    DataFolder folder;
    const QString name = folder.file(QStringLiteral("file.dat"));
    {
        const qint64 size = state.range(0) == 0 ? 300ll << 20 : 30ll << 20;
        QFile f(name);
        f.open(QIODevice::WriteOnly);
        std::mt19937 random(5);
        QByteArray block(1 << 20, Qt::Uninitialized);
        const QByteArray line = "Lorem ipsum 42 dolor sit amet consectetur adipiscing elit.\n";
        for (qint64 done = 0; done < size; done += block.size()) {
            if (state.range(0) == 2) {
                block.clear();
                while (block.size() + line.size() <= (1 << 20))
                    block += line;
                block.append((1 << 20) - block.size(), '\n');
            } else {
                for (char& c : block)
                    c = char(random());
            }
            f.write(block);
        }
    }
    QString said;
    for (auto _ : state) {
        try {
            CodeFileImport::check(name, nullptr);
        } catch (const DbError& e) {
            said = e.message();
        }
    }
    state.counters["peak_mb"] = benchmark::Counter(peakMegabytes());
    state.counters["refused"] = benchmark::Counter(said.isEmpty() ? 0 : 1);
}
BENCHMARK(BM_RefuseFile)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CheckFile(benchmark::State& state) {
    Library s;
    const QString codes = s.folder.file(QStringLiteral("reader.txt"));
    {
        QByteArray bytes;
        for (int i = 0; i < Books; ++i)
            bytes += QByteArray::number(1 + (i * 7919) % (Books + 2000)).rightJustified(9, '0') +
                     ",2025/06/01 10:00:00\r\n";
        QFile f(codes);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    // The library as the check list holds it in memory.
    Connection c(QStringLiteral("library"), QStringLiteral("SQLite"),
                 {QStringLiteral("SQLite.ReadOnly=True")});
    c.setDatabase(s.library);
    LibraryState read;
    const auto library = std::make_shared<const LibraryIndex>(LibraryIndex::read(c, read));
    qsizetype unknown = 0;
    for (auto _ : state)
        unknown = *CodeFileImport::check(codes, library).unknownFound;
    state.counters["unknown"] = benchmark::Counter(double(unknown));
    state.counters["peak_mb"] = benchmark::Counter(peakMegabytes());
}
BENCHMARK(BM_CheckFile)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CloseStockTake(benchmark::State& state) {
    Library s;
    makeList(s.list, 5, 1);
    const Clock::time_point start = Clock::now();
    const StockResults r = StockResults::compute(s.library, s.list, StockResults::Scope::all());
    const double compute = secondsSince(start);
    const QByteArray signature = FileListReader(s.library, s.list).signature();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString file = s.folder.file(QStringLiteral("history%1.db3").arg(n++));
        state.ResumeTiming();
        StockHistory history(file);
        history.close(r, signature, QDateTime::currentDateTime());
    }
    state.counters["compute_ms"] = benchmark::Counter(compute * 1000.0);
    state.counters["books"] = benchmark::Counter(double(r.total().held));
}
BENCHMARK(BM_CloseStockTake)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HistorySections(benchmark::State& state) {
    Library s;
    StockHistory history(s.folder.file(StockHistory::FileName));
    for (int year = 0; year < 5; ++year) {
        makeList(s.list, 10, unsigned(year + 10));
        const StockResults r = StockResults::compute(s.library, s.list, StockResults::Scope::all());
        history.close(r, FileListReader(s.library, s.list).signature(),
                      QDateTime(QDate(2021 + year, 6, 1), QTime(12, 0)));
    }
    makeList(s.list, 10, 99);
    const StockResults now = StockResults::compute(s.library, s.list, StockResults::Scope::all());
    FileListReader reader(s.library, s.list);
    const QByteArray signature = reader.signature();
    size_t twice = 0, again = 0;
    for (auto _ : state) {
        const StockHistory::Comparison c =
            history.compare(now, signature, &reader.library(), QDateTime::currentDateTime());
        twice = c.missingTwice.size();
        again = c.foundAgain.size();
    }
    state.counters["missing_twice"] = benchmark::Counter(double(twice));
    state.counters["found_again"] = benchmark::Counter(double(again));
}
BENCHMARK(BM_HistorySections)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return measure::runBenchmarks(argc, argv);
}
