#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <vector>

// What the benchmarks measure beside Google Benchmark's own clock: wall and processor time
// (on a busy machine the processor time says more), peak memory, and the SQLite shell run on
// the same files as the reference.
namespace measure {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start);
// Processor seconds (user and system) of this process, or of its children that have ended
// (getrusage's RUSAGE_SELF, RUSAGE_CHILDREN).
double cpuSeconds(int who);
// Processor seconds of the calling thread.
double threadCpuSeconds();
// Peak resident memory of this process.
double peakMegabytes();
// Resident memory now; the peak since the last resetPeak() (or the start), which lets a
// benchmark measure one run after a setup that needed more.
double residentMegabytes();
double peakSinceResetMegabytes();
void resetPeak();

// The middle value (the mean of the two middle ones); 0 for none.
double median(std::vector<double> values);

struct Timing {
    double wall = 0, cpu = 0;
};

// Runs the sqlite3 shell with `arguments` and `script` on its standard input; the child's
// wall and processor time. Throws when the shell fails or writes to its error output.
Timing runSqliteShell(const QStringList& arguments, const QString& script);

// Runs the benchmarks the command line selects; the program's Qt application must exist.
int runBenchmarks(int argc, char** argv);

} // namespace measure
