// Shelf reading: the live decision per scan (ShelfWatch, over a run of the given length), and
// the 配架違い section's work over a walk of 1,000,000 scans (the sort keys of every call number,
// then ShelfReading over the shelf runs). The walk is a library in shelf order with 2% of the
// books put back somewhere else on their shelf; the whole results with this section are in
// bench_results.
//
//   build-rel/bench/bench_shelf --benchmark_counters_tabular=true
#include "check/ShelfReading.h"
#include "check/ShelfWatch.h"
#include "util/CallNumber.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <vector>

namespace {

// `n` call numbers as they stand: ten classes, eighty author marks, volumes counting up.
std::vector<QString> walk(int n) {
    const CallNumberOrder order;
    std::vector<QString> books;
    books.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const int cls = i * 10 / n; // ten shelves of equal length
        const int mark = (i % (n / 10 + 1)) * 80 / (n / 10 + 1);
        books.push_back(QStringLiteral("%1-%2-%3")
                            .arg((cls * 100 + 13) % 1000, 3, 10, QLatin1Char('0'))
                            .arg(QChar(char16_t(0x30A2 + mark)))
                            .arg(i % 7 + 1));
    }
    // Sorted once so the walk starts in shelf order, then 2% moved within their shelf.
    std::vector<std::pair<QByteArray, QString>> keyed;
    for (const QString& b : books)
        keyed.emplace_back(order.key(b), b);
    std::sort(keyed.begin(), keyed.end());
    for (size_t i = 0; i < keyed.size(); ++i)
        books[i] = keyed[i].second;
    std::mt19937 random(26);
    const size_t shelfLength = size_t(n) / 10;
    for (int moved = 0; moved < n / 50; ++moved) {
        const size_t from = random() % books.size();
        const size_t shelf = from / shelfLength * shelfLength;
        const size_t to = std::min(books.size() - 1, shelf + random() % shelfLength);
        std::swap(books[from], books[to]);
    }
    return books;
}

// The live decision per scan; with range(1) the watch knows the library's call numbers (as the
// check window gives them), which lets it make a note sure at once.
void BM_LiveDecision(benchmark::State& state) {
    const std::vector<QString> books = walk(int(state.range(0)));
    ShelfWatch watch;
    if (state.range(1)) {
        auto catalogue = std::make_shared<ShelfCatalogue>();
        for (size_t i = 0; i < books.size(); ++i)
            catalogue->add(qint64(i), books[i]);
        watch.setCatalogue(std::move(catalogue));
    }
    size_t i = 0, notes = 0;
    for (auto _ : state) {
        if (i == books.size()) {
            state.PauseTiming();
            watch.reset();
            i = 0;
            state.ResumeTiming();
        }
        notes += watch.scan(qint64(i), books[i]).size();
        ++i;
    }
    state.counters["notes"] = double(notes);
}
BENCHMARK(BM_LiveDecision)
    ->Args({1000, 0})
    ->Args({20000, 0})
    ->Args({1000, 1})
    ->Args({20000, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_MisplacedSection(benchmark::State& state) {
    const std::vector<QString> books = walk(int(state.range(0)));
    const CallNumberOrder order;
    size_t misplaced = 0;
    for (auto _ : state) {
        std::vector<ShelfReading::Book> shelf;
        shelf.reserve(books.size());
        for (const QString& b : books)
            shelf.push_back({order.key(b), CallNumberOrder::shelf(b)});
        misplaced = ShelfReading::findMisplaced(shelf).size();
        benchmark::DoNotOptimize(misplaced);
    }
    state.counters["misplaced"] = double(misplaced);
}
BENCHMARK(BM_MisplacedSection)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
