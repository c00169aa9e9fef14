// The stock-take results over a library of 100,000 books (five places, ten classes, loans,
// discarded and deleted books) and a list of 100,000 scans in random order (about 2% unknown
// numbers and 3% repeats), for the three kinds of scope; and a list of 1,000,000 scans. Each
// is measured beside the SQLite command-line shell running the same statements on the same
// files in the same run (output to /dev/null). The reported time is ours; the counters give the
// shell's time, ours divided by it, the same for CPU time (ours: this thread; the shell's: the
// child process), the process's peak resident memory and the section sizes. BM_ResultsServer
// computes the same over a loopback MariaDB server beside the files.
//
//   build-rel/bench/bench_results --benchmark_counters_tabular=true --benchmark_repetitions=5
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "Measure.h"
#include "check/LibraryPublisher.h"
#include "check/SharedList.h"
#include "check/StockResults.h"
#include "data/Connection.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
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

void makeLibrary(const QString& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    exec(db, "CREATE TABLE BOOK(BOOK_ID INTEGER PRIMARY KEY AUTOINCREMENT, syomei2 VARCHAR(60), "
             "cyosya1 VARCHAR(30), NDC_ID FLOAT, HKN_ID INTEGER, seikyu VARCHAR(14), "
             "kashidashiF BOOLEAN, haikiF BOOLEAN, sakujoF BOOLEAN);"
             "CREATE TABLE HKN(HKN_ID INTEGER PRIMARY KEY NOT NULL, HKN VARCHAR(24));"
             "CREATE TABLE kashibo(BOOK_ID INTEGER, NAME_ID VARCHAR(6), kashiFlg VARCHAR(1), "
             "AutoID INTEGER PRIMARY KEY AUTOINCREMENT);"
             "INSERT INTO HKN VALUES (1, '一般書架'), (2, '参考図書'), (3, '絵本'), (4, '文庫'), "
             "(5, '閉架');"
             "BEGIN;"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
             "INSERT INTO BOOK SELECT i, 'サンプル図書 ' || i, '著者 ' || (i % 997), "
             "(i * 37 % 100) * 10, 1 + i % 5, "
             "printf('%03d-%s', (i * 37 % 100) * 10, char(12450 + i % 80)), "
             "CASE WHEN i % 97 = 0 THEN 'True' ELSE 0 END, "
             "CASE WHEN i % 50 = 0 THEN 1 ELSE 0 END, "
             "CASE WHEN i % 211 = 0 THEN 'TRUE' END FROM n;"
             "INSERT INTO kashibo(BOOK_ID, NAME_ID, kashiFlg) SELECT BOOK_ID, 'P' || BOOK_ID, "
             "CASE WHEN BOOK_ID % 3 = 0 THEN '0' ELSE '1' END FROM BOOK WHERE BOOK_ID % 40 = 0;"
             "COMMIT;");
    sqlite3_close(db);
}

// 100,000 scans: the books in random order, with about 2% unknown numbers and 3% repeats of
// an earlier scan. More scans: random books with about 5% unknown numbers.
void makeList(const QString& file, int scans) {
    std::mt19937 random(20240501);
    std::vector<qint64> numbers;
    numbers.reserve(size_t(scans));
    if (scans <= Books) {
        for (int i = 1; i <= Books; ++i)
            numbers.push_back(i);
        std::shuffle(numbers.begin(), numbers.end(), random);
        numbers.resize(size_t(scans));
        for (size_t i = 0; i < numbers.size(); ++i) {
            if (i % 50 == 7)
                numbers[i] = 200000 + qint64(i);
            else if (i % 33 == 5 && i > 0)
                numbers[i] = numbers[random() % i];
        }
    } else {
        std::uniform_int_distribution<qint64> pick(1, Books * 105 / 100);
        for (int i = 0; i < scans; ++i)
            numbers.push_back(pick(random));
    }
    sqlite3* db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    exec(db, "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID "
             "integer); BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO chkTBL(Book_ID) VALUES(?)", -1, &st, nullptr);
    for (const qint64 n : numbers) {
        sqlite3_bind_int64(st, 1, n);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec(db, "COMMIT");
    sqlite3_close(db);
}

StockResults::Scope scopeOf(int kind) {
    switch (kind) {
    case 1:
        return StockResults::Scope::place(2);
    case 2:
        return StockResults::Scope::ndcClass(9);
    default:
        return StockResults::Scope::all();
    }
}

// The shell, read-only, running `statements` with the list attached.
Timing runShell(const QString& library, const QString& list, const StockResults::Scope& scope,
                const QStringList& statements) {
    QString script = QStringLiteral(".output /dev/null\nATTACH '%1' AS ck;\n").arg(list);
    if (scope.kind != StockResults::Scope::Kind::All)
        script += QStringLiteral(".parameter set :scope %1\n").arg(scope.value);
    for (const QString& s : statements)
        script += s + QStringLiteral(";\n");
    return runSqliteShell({QStringLiteral("-readonly"), library}, script);
}

struct Setup {
    DataFolder folder;
    QString library = folder.file(QStringLiteral("Varov/VelNdata.db3"));
    QString list = folder.file(QStringLiteral("chkData.db3"));

    explicit Setup(int scans) {
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        makeLibrary(library);
        makeList(list, scans);
    }
};

void BM_Results(benchmark::State& state) {
    Setup s(int(state.range(0)));
    const StockResults::Scope scope = scopeOf(int(state.range(1)));
    const QStringList statements = StockResults::statements(s.library, s.list, scope);
    Timing ours, shell;
    std::array<size_t, StockResults::SectionCount> sizes{};
    for (auto _ : state) {
        const double cpu = threadCpuSeconds();
        const Clock::time_point start = Clock::now();
        const StockResults r = StockResults::compute(s.library, s.list, scope);
        const double t = secondsSince(start);
        ours.cpu += threadCpuSeconds() - cpu;
        state.SetIterationTime(t);
        ours.wall += t;
        for (size_t i = 0; i < sizes.size(); ++i)
            sizes[i] = r.rows(StockResults::Sections[i]).size();
        const Timing sh = runShell(s.library, s.list, scope, statements);
        shell.wall += sh.wall;
        shell.cpu += sh.cpu;
    }
    const double n = double(state.iterations());
    state.counters["shell_ms"] = benchmark::Counter(shell.wall * 1000.0 / n);
    state.counters["ratio"] = benchmark::Counter(ours.wall / shell.wall);
    state.counters["cpu_ms"] = benchmark::Counter(ours.cpu * 1000.0 / n);
    state.counters["shell_cpu_ms"] = benchmark::Counter(shell.cpu * 1000.0 / n);
    state.counters["cpu_ratio"] = benchmark::Counter(ours.cpu / shell.cpu);
    state.counters["peak_MB"] = benchmark::Counter(peakMegabytes());
    state.counters["missing"] = benchmark::Counter(double(sizes[0]));
    state.counters["unknown"] = benchmark::Counter(double(sizes[5]));
    state.counters["repeated"] = benchmark::Counter(double(sizes[6]));
}
// Args: scans, scope (0 all holdings, 1 one place, 2 one NDC class).
BENCHMARK(BM_Results)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({100000, 2})
    ->Args({1000000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

std::unique_ptr<MariaDbServer> server;

// The same library and list on a loopback MariaDB server (names compared exactly, as Debian
// installs it): the library published as the program does, the list's rows copied with their
// sequence numbers. The reported time is the server's; the counters give the same
// computation over the files in the same run and the ratio of the two.
void BM_ResultsServer(benchmark::State& state) {
    if (!server)
        server = std::make_unique<MariaDbServer>(
            MariaDbServer::Options{.durable = true, .lowerCaseTableNames = 0});
    Setup s(int(state.range(0)));
    const StockResults::Scope scope = scopeOf(int(state.range(1)));
    const QString database = server->newDatabaseName();
    server->adminExec(QStringLiteral("CREATE DATABASE ") + database);
    Connection main(QStringLiteral("main"));
    server->configure(main, database);
    SharedList::createTables(main);
    {
        Connection library(QStringLiteral("library"));
        library.setDatabase(s.library);
        LibraryPublisher::publish(library, main);
        Connection list(QStringLiteral("list"));
        list.setDatabase(s.list);
        Statement rows = list.prepare("SELECT SNo, Book_ID FROM chkTBL ORDER BY SNo");
        QStringList values;
        const auto flush = [&] {
            if (!values.isEmpty())
                main.execute(QStringLiteral("INSERT INTO chkTBL(SNo, Book_ID) VALUES ") +
                             values.join(u','));
            values.clear();
        };
        while (rows.step()) {
            values << QStringLiteral("(%1,%2)").arg(rows.columnInt64(0)).arg(rows.columnInt64(1));
            if (values.size() == 5000)
                flush();
        }
        flush();
    }
    Timing ours, files;
    for (auto _ : state) {
        const double cpu = threadCpuSeconds();
        const Clock::time_point start = Clock::now();
        const StockResults r = StockResults::computeOnServer(main, scope);
        const double t = secondsSince(start);
        ours.cpu += threadCpuSeconds() - cpu;
        ours.wall += t;
        state.SetIterationTime(t);
        benchmark::DoNotOptimize(r.rows(StockResults::Section::Missing).size());
        const Clock::time_point fileStart = Clock::now();
        const StockResults f = StockResults::compute(s.library, s.list, scope);
        files.wall += secondsSince(fileStart);
        benchmark::DoNotOptimize(f.rows(StockResults::Section::Missing).size());
    }
    const double n = double(state.iterations());
    state.counters["sqlite_ms"] = benchmark::Counter(files.wall * 1000.0 / n);
    state.counters["ratio"] = benchmark::Counter(ours.wall / files.wall);
    state.counters["cpu_ms"] = benchmark::Counter(ours.cpu * 1000.0 / n);
}
// Args: scans, scope (0 all holdings, 1 one place).
BENCHMARK(BM_ResultsServer)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int result = measure::runBenchmarks(argc, argv);
    server.reset();
    return result;
}
