// Following the shared list: what a check window's round costs the server, whatever the list's
// size. A MariaDB server of the benchmark's own holds a list of 10,000, 100,000 and 1,000,000
// rows; the check list opened on it follows it round after round while another PC adds a row
// each round. Counted per round: the server's processor time (server_ms, from its /proc entry,
// once the server is idle after filling the list) and the rows the round brought; the time is
// the round's wall time. The follower reads the rows after the newest it knows (with a few before
// them), the list's generation, and every fortieth round the fingerprint of one stretch of
// 20,000 rows, so a round's cost must not grow with the list. The server has the distribution's
// buffer pool (128 MB), as a school's has.
//
//   build-rel/bench/bench_follow --benchmark_counters_tabular=true
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "Measure.h"
#include "ScriptedInteraction.h"
#include "SharedListSetup.h"
#include "check/CheckList.h"
#include "check/ServerWorker.h"
#include "data/Connection.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

// User and system processor seconds of process `pid`, from /proc.
double processCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command's name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

void BM_Follow(benchmark::State& state) {
    const int rows = int(state.range(0));
    MariaDbServer::Options distribution;
    distribution.bufferPoolMb = 128; // Debian's default
    MariaDbServer server(distribution);
    const QString database = makeServerLibrary(server, 1000);
    Connection other(QStringLiteral("otherPc"));
    server.configure(other, database);
    CreateListTables(other);
    other.execute(QStringLiteral("INSERT INTO chkTBL(Book_ID) SELECT 1 + seq MOD 1000 FROM "
                                 "seq_0_to_%1")
                      .arg(rows - 1));
    DataFolder folder;
    ScriptedInteraction script;
    pointSettingsAtServer(folder.file(QStringLiteral("HM.db3")), server, database);
    DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
    CheckList list(*DM);
    if (!openAndWait(list) || list.count() != rows) {
        state.SkipWithError("the shared list did not open");
        return;
    }
    for (int i = 0; i < 8; ++i) // past the first rounds, which read what opening left
        followOnce(list);
    // The server done with filling the list (its pages flushed, its undo purged), so that only
    // the rounds are counted: until half a second costs it less than 5 ms.
    const qint64 pid = server.processId();
    for (int i = 0; i < 120; ++i) {
        const double before = processCpuSeconds(pid);
        QThread::msleep(500);
        if (processCpuSeconds(pid) - before < 0.005)
            break;
    }
    const double serverBefore = processCpuSeconds(pid);
    const int countBefore = list.count();
    for (auto _ : state) {
        other.execute(QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (7)"));
        followOnce(list);
    }
    const double rounds = double(state.iterations());
    state.counters["server_ms"] = 1e3 * (processCpuSeconds(pid) - serverBefore) / rounds;
    state.counters["rows_per_round"] = double(list.count() - countBefore) / rounds;
    state.counters["rows"] = double(list.count());
}

BENCHMARK(BM_Follow)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(200) // five fingerprint stretches
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return measure::runBenchmarks(argc, argv);
}
