// CSV export and import of a check list of 100,000 rows, each measured beside the SQLite
// command-line shell doing the same job on the same data in the same run:
//   export: `.mode csv` + `.once FILE` + the ordered select;
//   import: `.import` of the same file into an empty table;
//   merge:  our import into the full list, every line finding its row (no shell counterpart;
//           its ratio is to the shell's plain import).
// The reported time is ours; the counters give the shell's time and ours divided by it, and the
// process's peak resident memory.
//
//   build-csv-rel/bench/bench_csv --benchmark_counters_tabular=true
#include "DataFolder.h"
#include "ScriptedInteraction.h"
#include "data/Table.h"
#include "exchange/Csv.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {

constexpr int Rows = 100000;
const char* const CreateCheckList =
    "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID integer)";

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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

// Runs the shell on `dbFile` with `script` on its standard input; returns the seconds taken.
double runShell(const QString& dbFile, const QString& script) {
    const Clock::time_point start = Clock::now();
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {dbFile});
    p.waitForStarted();
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const double s = secondsSince(start);
    if (p.exitCode() != 0 || !p.readAllStandardError().isEmpty())
        throw std::runtime_error("sqlite3 failed");
    return s;
}

double peakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

struct Setup {
    DataFolder folder;
    ScriptedInteraction script;
    std::unique_ptr<Table> csvTB;
    QString list = folder.file(QStringLiteral("chkData.db3"));
    QString shellDb = folder.file(QStringLiteral("shell.db3"));
    QString ours = folder.file(QStringLiteral("ours.csv"));
    QString theirs = folder.file(QStringLiteral("shell.csv"));

    Setup() {
        fillCheckList(list);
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
    void importOurs() {
        DM->FDConnectionCK.startTransaction();
        CSVToTable(ours, *csvTB, 1);
        DM->FDConnectionCK.commit();
    }
    void emptyList() {
        DM->FDConnectionCK.execute(QStringLiteral("DROP TABLE IF EXISTS chkTBL;Create Table "
                                                  "chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, "
                                                  "Book_ID integer)"));
    }
};

void report(benchmark::State& state, double ours, double shell) {
    state.counters["shell_ms"] = benchmark::Counter(shell * 1000.0 / double(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(ours / shell);
    state.counters["peak_MB"] = benchmark::Counter(peakMegabytes());
}

void BM_Export(benchmark::State& state) {
    Setup s;
    double ours = 0, shell = 0;
    for (auto _ : state) {
        QFile::remove(s.ours);
        QFile::remove(s.theirs);
        const Clock::time_point start = Clock::now();
        TableToCSV(*s.csvTB, s.ours);
        const double t = secondsSince(start);
        state.SetIterationTime(t);
        ours += t;
        shell += runShell(s.list,
                          QStringLiteral(".mode csv\n.headers on\n.once ") + s.theirs +
                              QStringLiteral("\nSELECT SNo, Book_ID FROM chkTBL ORDER BY SNo;\n"));
    }
    report(state, ours, shell);
    state.counters["bytes"] = benchmark::Counter(double(QFile(s.ours).size()));
}
BENCHMARK(BM_Export)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ImportIntoEmptyList(benchmark::State& state) {
    Setup s;
    double ours = 0, shell = 0;
    for (auto _ : state) {
        s.emptyList();
        exec(s.shellDb, "DELETE FROM chkTBL; DELETE FROM sqlite_sequence");
        const Clock::time_point start = Clock::now();
        s.importOurs();
        const double t = secondsSince(start);
        state.SetIterationTime(t);
        ours += t;
        shell += runShell(s.shellDb, QStringLiteral(".import --csv --skip 1 ") + s.ours +
                                         QStringLiteral(" chkTBL\n"));
    }
    report(state, ours, shell);
}
BENCHMARK(BM_ImportIntoEmptyList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MergeIntoFullList(benchmark::State& state) {
    Setup s;
    double ours = 0, shell = 0;
    for (auto _ : state) {
        exec(s.shellDb, "DELETE FROM chkTBL; DELETE FROM sqlite_sequence");
        const Clock::time_point start = Clock::now();
        s.importOurs();
        const double t = secondsSince(start);
        state.SetIterationTime(t);
        ours += t;
        shell += runShell(s.shellDb, QStringLiteral(".import --csv --skip 1 ") + s.ours +
                                         QStringLiteral(" chkTBL\n"));
    }
    report(state, ours, shell);
}
BENCHMARK(BM_MergeIntoFullList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
