// CSV export and import of a check list of 100,000 rows, each measured beside the SQLite
// command-line shell doing the same job on the same data in the same run:
//   export: `.mode csv` + `.once FILE` + the ordered select;
//   import: `.import` of the same file into an empty table;
//   merge:  our import into the full list, every line finding its row (no shell counterpart;
//           its ratio is to the shell's plain import).
// BM_*Button run them as the librarian does: 「CSV出力」 and 「CSV入力」 clicked in the real check
// window (xcb platform, on a virtual display of the benchmark's own, through the X server), on
// a list of a library as large (ShelvedLibrary), timed from the press to the window back with
// the list open; the file dialogs are answered by script. The merge's file changes every row.
// BM_Export and BM_Import time the routines alone (TableToCSV, CSVToTable on the table object):
// the difference is what the window's closing and opening of the list costs.
// Ours and the shell take turns, so a busy moment of the machine falls on both. Single runs
// swing widely, mostly in the shell's own time, so every figure of a repetition is the median
// of its runs, and the benchmark is repeated: read the _median rows (the _min and _max rows
// give the spread across repetitions). Counters:
//   ours_ms, shell_ms   median time of one run;
//   ratio               ours_ms / shell_ms;
//   shell_spread_pct    (slowest - fastest) / median of the shell's runs in a repetition;
//   ours_cpu_ms, shell_cpu_ms, cpu_ratio   the same in processor time (user + system), which
//                       hardly moves when other programs share the machine;
//   fsync_ms (export)   the one fdatasync the atomic replace of the file costs, measured on
//                       the shell's file of the same size just after it was written: the shell
//                       does not sync, our export must, so
//   ratio_vs_shell_plus_fsync   ours_ms / (shell_ms + fsync_ms) is the figure to hold to 1;
//   peak_MB             the process's peak resident memory.
//
//   build-rel/bench/bench_csv --benchmark_counters_tabular=true
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "Measure.h"
#include "ScriptedInteraction.h"
#include "ShelvedLibrary.h"
#include "VirtualDisplay.h"
#include "XClick.h"
#include "data/Csv.h"
#include "data/Table.h"
#include "gui/TBookchk.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Rows = 100000;
constexpr int RunsPerRepetition = 5;
constexpr int Repetitions = 5;
const char* const CreateCheckList =
    "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID integer)";

using namespace measure;

void exec(const QString& dbFile, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(dbFile.toUtf8().constData(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Book numbers as a scanner gives them: up to 9 digits, in no order.
void fillCheckList(const QString& dbFile) {
    sqlite3* db = nullptr;
    sqlite3_open(dbFile.toUtf8().constData(), &db);
    sqlite3_exec(db, CreateCheckList, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO chkTBL(Book_ID) VALUES(?)", -1, &st, nullptr);
    quint32 x = 12345;
    for (int i = 0; i < Rows; ++i) {
        x = x * 1103515245u + 12345u;
        sqlite3_bind_int(st, 1, int(x % 1000000000u));
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// A CSV file of the list's export format holding `numbers` as Book_ID, SNo counting from 1.
void writeListCsv(const QString& file, const std::vector<qint64>& numbers) {
    QByteArray csv = "\"SNo\",\"Book_ID\"\r\n";
    for (size_t i = 0; i < numbers.size(); ++i)
        csv += QByteArray::number(qint64(i + 1)) + ',' + QByteArray::number(numbers[i]) + "\r\n";
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(csv) != csv.size())
        throw std::runtime_error("cannot write the CSV file");
}

struct Setup {
    DataFolder folder;
    ScriptedInteraction script;
    std::unique_ptr<Table> csvTB;
    QString list = folder.file(QStringLiteral("chkData.db3"));
    QString shellDb = folder.file(QStringLiteral("shell.db3"));
    QString ours = folder.file(QStringLiteral("ours.csv"));
    QString theirs = folder.file(QStringLiteral("shell.csv"));
    QString other = folder.file(QStringLiteral("other.csv")); // every row's number changed

    Setup() {
        fillCheckList(list);
        std::vector<qint64> changed;
        for (int i = 0; i < Rows; ++i)
            changed.push_back(7 + i * 11);
        writeListCsv(other, changed);
        exec(shellDb, CreateCheckList);
        DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
        csvTB = std::make_unique<Table>(DM->FDConnectionCK, QStringLiteral("csvTB"),
                                        QStringLiteral("chkTBL"), QStringLiteral("SNo"));
        csvTB->addField(
            {QStringLiteral("SNo"), FieldType::AutoInc, 0, QString(), true, false, true, 0, true});
        csvTB->addField({QStringLiteral("Book_ID"), FieldType::Integer});
        TableToCSV(*csvTB, ours);
    }

    // The check window's import: one transaction around the merge.
    void import(const QString& file) {
        DM->FDConnectionCK.startTransaction();
        CSVToTable(file, *csvTB, 1);
        DM->FDConnectionCK.commit();
    }
    void emptyList() {
        DM->FDConnectionCK.execute(QStringLiteral("DROP TABLE IF EXISTS chkTBL;Create Table "
                                                  "chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, "
                                                  "Book_ID integer)"));
    }
};

// Seconds that one fdatasync of `file` takes (what QSaveFile does before its rename).
double syncSeconds(const QString& file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY);
    if (fd < 0)
        throw std::runtime_error("cannot open the file to sync");
    const Clock::time_point start = Clock::now();
    const int rc = ::fdatasync(fd);
    const double s = secondsSince(start);
    ::close(fd);
    if (rc != 0)
        throw std::runtime_error("fdatasync failed");
    return s;
}

// The times of one repetition: at each iteration a run of ours, then one of the shell's.
// Wall time is the figure that counts; processor time is given beside it because it hardly
// moves when other programs share the machine.
class Runs {
public:
    // `job` returns the seconds it took, or nothing to be timed here.
    template <typename Job> void ours(benchmark::State& state, Job&& job) {
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const Clock::time_point start = Clock::now();
        double t = 0;
        if constexpr (std::is_same_v<decltype(job()), double>)
            t = job();
        else {
            job();
            t = secondsSince(start);
        }
        state.SetIterationTime(t);
        ours_.push_back({t, cpuSeconds(RUSAGE_SELF) - cpuBefore});
    }
    void shell(const QString& dbFile, const QString& script) {
        shell_.push_back(runSqliteShell({dbFile}, script));
    }
    void fsync(double seconds) { fsync_.push_back(seconds); }

    void report(benchmark::State& state) const {
        const double o = medianOf(ours_, &Timing::wall), sh = medianOf(shell_, &Timing::wall);
        const auto [fastest, slowest] =
            std::minmax_element(shell_.begin(), shell_.end(),
                                [](const Timing& a, const Timing& b) { return a.wall < b.wall; });
        state.counters["ours_ms"] = o * 1000.0;
        state.counters["shell_ms"] = sh * 1000.0;
        state.counters["ratio"] = o / sh;
        state.counters["shell_spread_pct"] = (slowest->wall - fastest->wall) / sh * 100.0;
        if (!fsync_.empty()) {
            const double f = median(fsync_);
            state.counters["fsync_ms"] = f * 1000.0;
            state.counters["ratio_vs_shell_plus_fsync"] = o / (sh + f);
        }
        const double oc = medianOf(ours_, &Timing::cpu), shc = medianOf(shell_, &Timing::cpu);
        state.counters["ours_cpu_ms"] = oc * 1000.0;
        state.counters["shell_cpu_ms"] = shc * 1000.0;
        state.counters["cpu_ratio"] = oc / shc;
        state.counters["peak_MB"] = peakMegabytes();
    }

private:
    static double medianOf(const std::vector<Timing>& runs, double Timing::*part) {
        std::vector<double> v;
        for (const Timing& t : runs)
            v.push_back(t.*part);
        return median(v);
    }

    std::vector<Timing> ours_, shell_;
    std::vector<double> fsync_;
};

void BM_Export(benchmark::State& state) {
    Setup s;
    Runs runs;
    for (auto _ : state) {
        QFile::remove(s.ours);
        QFile::remove(s.theirs);
        runs.ours(state, [&] { TableToCSV(*s.csvTB, s.ours); });
        runs.shell(s.list, QStringLiteral(".mode csv\n.headers on\n.once ") + s.theirs +
                               QStringLiteral("\nSELECT SNo, Book_ID FROM chkTBL ORDER BY SNo;\n"));
        runs.fsync(syncSeconds(s.theirs));
    }
    runs.report(state);
    state.counters["bytes"] = benchmark::Counter(double(QFile(s.ours).size()));
}

// Into the emptied list, and merged into the full one: every line finds its row and changes
// it (the list takes the other numbers, then its own again).
void BM_Import(benchmark::State& state, bool intoEmptyList) {
    Setup s;
    Runs runs;
    bool own = true;
    for (auto _ : state) {
        if (intoEmptyList)
            s.emptyList();
        own = intoEmptyList || !own;
        const QString file = own ? s.ours : s.other;
        exec(s.shellDb, "DELETE FROM chkTBL; DELETE FROM sqlite_sequence");
        runs.ours(state, [&] { s.import(file); });
        runs.shell(s.shellDb,
                   QStringLiteral(".import --csv --skip 1 ") + file + QStringLiteral(" chkTBL\n"));
    }
    runs.report(state);
}

double statisticMin(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

double statisticMax(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

void repeated(benchmark::internal::Benchmark* b) {
    b->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(RunsPerRepetition)
        ->Repetitions(Repetitions)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", statisticMin)
        ->ComputeStatistics("max", statisticMax);
}

BENCHMARK(BM_Export)->Apply(repeated);
BENCHMARK_CAPTURE(BM_Import, IntoEmptyList, true)->Apply(repeated);
BENCHMARK_CAPTURE(BM_Import, MergeIntoFullList, false)->Apply(repeated);

// The check window on a list of about `Rows` scans of a library as large, shown on the
// virtual display; `other` is a CSV file of another walk of the same shelves.
struct WindowSetup {
    DataFolder folder;
    ScriptedInteraction script;
    QString library = folder.file(QStringLiteral("Varov/VelNdata.db3"));
    QString list = folder.file(QStringLiteral("chkData.db3"));
    QString shellDb = folder.file(QStringLiteral("shell.db3"));
    QString ours = folder.file(QStringLiteral("ours.csv"));
    QString theirs = folder.file(QStringLiteral("shell.csv"));
    QString mine = folder.file(QStringLiteral("mine.csv"));
    QString other = folder.file(QStringLiteral("other.csv"));
    std::unique_ptr<TBookchk> window;
    size_t rows = 0;

    WindowSetup() {
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        createShelvedLibrary(library, Rows);
        const std::vector<qint64> shelf = shelfOrder(library);
        const std::vector<qint64> walk = walkOfShelves(shelf, false, 2);
        std::vector<qint64> another = walkOfShelves(shelf, false, 3);
        another.resize(walk.size(), 1);
        rows = walk.size();
        writeCheckList(list, walk);
        writeListCsv(mine, walk);
        writeListCsv(other, another);
        exec(shellDb, CreateCheckList);
        window = openCheckWindow();
        if (!QTest::qWaitForWindowExposed(window.get()))
            throw std::runtime_error("the check window was not shown");
        waitFor([] { return false; }, 500); // placed and drawn by the window manager
    }
};

void BM_ExportButton(benchmark::State& state) {
    WindowSetup s;
    XClick click(s.window->Button3);
    Runs runs;
    for (auto _ : state) {
        QFile::remove(s.ours);
        QFile::remove(s.theirs);
        s.script.saveFiles = {s.ours};
        runs.ours(state, [&] { return click.click(); });
        runs.shell(s.list, QStringLiteral(".mode csv\n.headers on\n.once ") + s.theirs +
                               QStringLiteral("\nSELECT SNo, Book_ID FROM chkTBL ORDER BY SNo;\n"));
        runs.fsync(syncSeconds(s.theirs));
    }
    const auto lines = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : -1;
    };
    if (!s.script.shown.empty() || lines(s.ours) != lines(s.theirs))
        throw std::runtime_error("the export did not write the list: " +
                                 s.script.texts().join(u'\n').toStdString());
    runs.report(state);
}

// Into the emptied list, and merged into the full one: every line finds its row and changes
// it (the list takes the other walk, then its own again).
void BM_ImportButton(benchmark::State& state, bool intoEmptyList) {
    WindowSetup s;
    XClick click(s.window->Button4);
    Runs runs;
    bool own = true;
    for (auto _ : state) {
        if (intoEmptyList)
            s.window->checkList.clear();
        own = intoEmptyList || !own;
        const QString file = own ? s.mine : s.other;
        exec(s.shellDb, "DELETE FROM chkTBL; DELETE FROM sqlite_sequence");
        s.script.openFiles = {file};
        runs.ours(state, [&] { return click.click(); });
        runs.shell(s.shellDb,
                   QStringLiteral(".import --csv --skip 1 ") + file + QStringLiteral(" chkTBL\n"));
    }
    if (!s.script.shown.empty() || s.window->checkList.count() != int(s.rows))
        throw std::runtime_error("the import did not take the file: " +
                                 s.script.texts().join(u'\n').toStdString());
    runs.report(state);
}

BENCHMARK(BM_ExportButton)->Apply(repeated);
BENCHMARK_CAPTURE(BM_ImportButton, IntoEmptyList, true)->Apply(repeated);
BENCHMARK_CAPTURE(BM_ImportButton, MergeIntoFullList, false)->Apply(repeated);

} // namespace

int main(int argc, char** argv) {
    const VirtualDisplay display;
    QApplication app(argc, argv);
    return measure::runBenchmarks(argc, argv);
}
