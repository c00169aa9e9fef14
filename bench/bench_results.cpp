// The stock-take results as the librarian gets them: the real results window on the xcb
// platform, on a virtual display of the benchmark's own (Xvfb and openbox), a click on 「集計」
// through the X server (xdotool), timed from the press reaching the button to the tabs drawn
// again with their counts. The library is as large as its list (ShelvedLibrary: titles,
// authors and call numbers of real length), the list a walk of the shelves in shelf order or
// in random order, 配架違い included. Each click is followed by the sqlite3 shell reading the
// same columns of both tables (the statements the results run, output to /dev/null), so both
// meet the same moment of a shared machine. Counters (medians over the iterations):
//   ours_ms, shell_ms, ratio          the click to the counts drawn; the shell; ours / shell;
//   ours_min_ms, ours_max_ms, shell_min_ms, shell_max_ms   the spread;
//   cpu_ms, shell_cpu_ms              processor time of this process (every thread) and the
//   shell's; peak_MB                           the highest peak resident memory of a click, the
//   setup not
//                                     counted (the process's high-water mark is reset before it);
//   held_MB, closed_MB                resident memory with the results shown, and after the
//                                     window was closed;
//   missing, misplaced, unknown, repeated, rescan   section sizes;
//   plain_ms, reasons_ms              the click with the reasons and the rescan list turned
//                                     off (StockResults::judgeReasons), clicked in the same
//                                     iteration; what they add, ours_ms - plain_ms.
// The list's scans have walkers and times (four PCs taking turns, 5,000 scans each), as the
// reasons read them.
// BM_ResultsServer computes the same over a loopback MariaDB server beside the files.
//
//   build-rel/bench/bench_results --benchmark_counters_tabular=true
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "Measure.h"
#include "ScriptedInteraction.h"
#include "ShelvedLibrary.h"
#include "VirtualDisplay.h"
#include "XClick.h"
#include "check/FileListReader.h"
#include "check/LibraryPublisher.h"
#include "check/ServerListStore.h"
#include "check/ServerWorker.h"
#include "check/StockResults.h"
#include "data/Connection.h"
#include "gui/TResults.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>

namespace {

using namespace measure;
using Section = StockResults::Section;

// The shell, read-only, running `statements` with the list attached.
Timing runShell(const QString& library, const QString& list, const QStringList& statements) {
    QString script = QStringLiteral(".output /dev/null\nATTACH '%1' AS ck;\n").arg(list);
    for (const QString& s : statements)
        script += s + QStringLiteral(";\n");
    return runSqliteShell({QStringLiteral("-readonly"), library}, script);
}

struct Files {
    DataFolder folder;
    ScriptedInteraction user;
    QString library = folder.file(QStringLiteral("Varov/VelNdata.db3"));
    QString list = folder.file(QStringLiteral("chkData.db3"));

    Files(int books, bool shuffled) {
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        createShelvedLibrary(library, books);
        writeCheckList(list, walkOfShelves(shelfOrder(library), shuffled));
        noteScanWalkers(list, 4);
        folder.dm().FDConnectionCK.setDatabase(folder.dm().dataFolder() +
                                               QStringLiteral("chkData.db3"));
    }
};

// The time from the press reaching 「集計」 to the tab bar drawn with the counts: the first
// tab's caption is blanked before the click, so the paint that shows a count in it again
// ("未確認 (12)") is the one after the results.
class ClickToCounts {
public:
    explicit ClickToCounts(TResults& w) : w_(w), click_(w.ComputeButton) {
        click_.watch(w_.Tabs->tabBar(), QEvent::Paint,
                     [this] { return w_.Tabs->tabText(0).endsWith(u')'); });
    }
    double click() {
        w_.Tabs->setTabText(0, QString());
        return click_.click();
    }

private:
    TResults& w_;
    XClick click_;
};

struct Spread {
    std::vector<double> values;
    double median() const { return measure::median(values); }
    double min() const { return *std::min_element(values.begin(), values.end()); }
    double max() const { return *std::max_element(values.begin(), values.end()); }
};

void BM_ResultsWindow(benchmark::State& state) {
    Files files(int(state.range(0)), state.range(1) != 0);
    const QStringList statements =
        StockResults::statements(files.library, files.list, StockResults::Scope::all());
    auto window = std::make_unique<TResults>(
        nullptr, [&files] { return std::make_unique<FileListReader>(files.library, files.list); });
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        throw std::runtime_error("the results window was not shown");
    waitFor([] { return false; }, 500); // placed and drawn by the window manager
    ClickToCounts timer(*window);
    Spread ours, plain, shell, cpu, shellCpu;
    double peak = 0;
    for (auto _ : state) {
        malloc_trim(0);
        resetPeak();
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const double t = timer.click();
        cpu.values.push_back(cpuSeconds(RUSAGE_SELF) - cpuBefore);
        peak = std::max(peak, peakSinceResetMegabytes());
        state.SetIterationTime(t);
        ours.values.push_back(t);
        StockResults::judgeReasons(false);
        plain.values.push_back(timer.click());
        StockResults::judgeReasons(true);
        const Timing sh = runShell(files.library, files.list, statements);
        shell.values.push_back(sh.wall);
        shellCpu.values.push_back(sh.cpu);
    }
    timer.click(); // the results shown are those with the reasons
    const StockResults& r = *window->results();
    state.counters["plain_ms"] = plain.median() * 1000;
    state.counters["reasons_ms"] = (ours.median() - plain.median()) * 1000;
    state.counters["rescan"] = double(r.count(Section::Rescan));
    state.counters["ours_ms"] = ours.median() * 1000;
    state.counters["shell_ms"] = shell.median() * 1000;
    state.counters["ratio"] = ours.median() / shell.median();
    state.counters["ours_min_ms"] = ours.min() * 1000;
    state.counters["ours_max_ms"] = ours.max() * 1000;
    state.counters["shell_min_ms"] = shell.min() * 1000;
    state.counters["shell_max_ms"] = shell.max() * 1000;
    state.counters["cpu_ms"] = cpu.median() * 1000;
    state.counters["shell_cpu_ms"] = shellCpu.median() * 1000;
    state.counters["peak_MB"] = peak;
    state.counters["missing"] = double(r.count(Section::Missing));
    state.counters["misplaced"] = double(r.count(Section::Misplaced));
    state.counters["unknown"] = double(r.count(Section::Unknown));
    state.counters["repeated"] = double(r.count(Section::Repeated));
    malloc_trim(0);
    state.counters["held_MB"] = residentMegabytes();
    window->close();
    QCoreApplication::processEvents();
    malloc_trim(0);
    state.counters["closed_MB"] = residentMegabytes();
    window.reset();
    state.SetLabel(state.range(1) ? "random order" : "shelf order");
}
// Args: books (and scans), the list in shelf order (0) or in random order (1).
BENCHMARK(BM_ResultsWindow)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

std::unique_ptr<MariaDbServer> server;

// The same library and list on a loopback MariaDB server (names compared exactly, as Debian
// installs it): the library published as the program does, the list's rows copied with their
// sequence numbers. The reported time is the server's; the counters give the same
// computation over the files in the same run and the ratio of the two.
void BM_ResultsServer(benchmark::State& state) {
    if (!server)
        server = std::make_unique<MariaDbServer>(
            MariaDbServer::Options{.durable = true, .lowerCaseTableNames = 0});
    Files s(int(state.range(0)), false);
    const QString database = server->newDatabaseName();
    server->adminExec(QStringLiteral("CREATE DATABASE ") + database);
    Connection main(QStringLiteral("main"));
    server->configure(main, database);
    CreateListTables(main);
    {
        Connection library(QStringLiteral("library"));
        library.setDatabase(s.library);
        LibraryPublisher::publish(library, main);
        // The list's rows and their walkers and times, as the files have them, so that both
        // sides work out the same reasons.
        Connection list(QStringLiteral("list"));
        list.setDatabase(s.list);
        const auto copy = [&](const char* select, const QString& insert, int columns) {
            Statement rows = list.prepare(select);
            QStringList values;
            const auto flush = [&] {
                if (!values.isEmpty())
                    main.execute(insert + values.join(u','));
                values.clear();
            };
            while (rows.step()) {
                QStringList row;
                for (int c = 0; c < columns; ++c)
                    row << (c == 1 && columns == 3
                                ? u'\'' + rows.column(c).toString() + u'\''
                                : QString::number(rows.columnInt64(c)));
                values << u'(' + row.join(u',') + u')';
                if (values.size() == 5000)
                    flush();
            }
            flush();
        };
        copy("SELECT SNo, Book_ID FROM chkTBL ORDER BY SNo",
             QStringLiteral("INSERT INTO chkTBL(SNo, Book_ID) VALUES "), 2);
        copy("SELECT SNo, client, at FROM chkScan ORDER BY SNo",
             QStringLiteral("INSERT INTO chkScan(SNo, client, at) VALUES "), 3);
    }
    const StockResults::Scope scope = StockResults::Scope::all();
    Timing ours, files;
    for (auto _ : state) {
        const double cpu = threadCpuSeconds();
        const Clock::time_point start = Clock::now();
        const StockResults r =
            StockResults::compute(*ServerListStore::readerFor(ServerLogin::of(main)), scope);
        const double t = secondsSince(start);
        ours.cpu += threadCpuSeconds() - cpu;
        ours.wall += t;
        state.SetIterationTime(t);
        benchmark::DoNotOptimize(r.rows(Section::Missing).size());
        const Clock::time_point fileStart = Clock::now();
        const StockResults f = StockResults::compute(s.library, s.list, scope);
        files.wall += secondsSince(fileStart);
        benchmark::DoNotOptimize(f.rows(Section::Missing).size());
    }
    const double n = double(state.iterations());
    state.counters["sqlite_ms"] = benchmark::Counter(files.wall * 1000.0 / n);
    state.counters["ratio"] = benchmark::Counter(ours.wall / files.wall);
    state.counters["cpu_ms"] = benchmark::Counter(ours.cpu * 1000.0 / n);
}
// Args: books (and scans).
BENCHMARK(BM_ResultsServer)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    const VirtualDisplay display;
    QApplication app(argc, argv);
    const int result = measure::runBenchmarks(argc, argv);
    server.reset();
    return result;
}
