// Sending the library of 100,000 books from this PC's file to the shared list's server on
// loopback (Debian's mariadbd, started by the program, every commit on disk): the book table
// with its columns as the family's file has them, storage places and loans, loaded beside the
// server's copy and swapped in. Target: under 30 seconds.
//
//   build-rel/bench/bench_publish --benchmark_repetitions=3 --benchmark_report_aggregates_only
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "Measure.h"
#include "SampleDatabases.h"
#include "check/LibraryPublisher.h"

#include <QCoreApplication>
#include <QDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int Books = 100000;
std::unique_ptr<MariaDbServer> server;

void BM_PublishLibrary(benchmark::State& state) {
    if (!server)
        server = std::make_unique<MariaDbServer>(MariaDbServer::Options{.durable = true});
    DataFolder folder(false);
    const QString file = folder.file(QStringLiteral("VelNData.db3"));
    createLibraryDatabase(file);
    addBooks(file, Books);
    Connection library(QStringLiteral("library"));
    library.setDatabase(file);
    // Every book with the columns a real catalogue fills.
    library.execute(QStringLiteral(
        "UPDATE BOOK SET syomei1 = 'シリーズ', cyosya1 = '著者 ' || BOOK_ID, NDC_ID = 913, "
        "HKN_ID = 1 + BOOK_ID % 5, syuppansya = '出版社', seikyu = '913/チ', ISBN = "
        "'978400' || BOOK_ID, haikiF = 0, kashidashiF = 0, tourokubi = '2024-04-01 00:00:00'"));
    const QString database = server->newDatabaseName();
    server->adminExec(QStringLiteral("CREATE DATABASE ") + database);
    Connection target(QStringLiteral("target"));
    server->configure(target, database);
    for (auto _ : state) {
        const auto start = measure::Clock::now();
        const LibraryPublisher::Result r = LibraryPublisher::publish(library, target);
        benchmark::DoNotOptimize(r.rows);
        state.counters["wall_s"] = measure::secondsSince(start);
    }
    state.counters["books"] = Books;
}
BENCHMARK(BM_PublishLibrary)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int result = measure::runBenchmarks(argc, argv);
    server.reset();
    return result;
}
