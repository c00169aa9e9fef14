/*
 * Takes the benchmarks' own readings from the steady clock, getrusage, the thread's CPU clock and
 * /proc/self. The processor times are running totals, so a caller subtracts two readings, as
 * runSqliteShell does around its child. The memory figures are momentary: resetPeak() has to come
 * before the run whose peak peakSinceResetMegabytes() is to tell.
 */
#include "Measure.h"

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <stdexcept>
#include <sys/resource.h>

namespace measure {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // Zero is tested first because n / 2 - 1 would wrap round for an unsigned 0. For {4, 1, 3, 2}
    // the sorted copy gives (2 + 3) / 2 = 2.5.
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double peakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives ru_maxrss in kilobytes.
    return double(u.ru_maxrss) / 1024.0;
}

namespace {

// A line "Name:   1234 kB" of /proc/self/status, in megabytes.
double statusMegabytes(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // With the colon, only the whole field name matches, not a longer one that begins alike.
    const QByteArray head = QByteArray(name) + ':';
    // Read whole, since a /proc file reports no size in advance. A value of "204800 kB" is cut at
    // the space and gives 200.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(head))
            return line.mid(head.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

} // namespace

double residentMegabytes() {
    return statusMegabytes("VmRSS");
}

double peakSinceResetMegabytes() {
    return statusMegabytes("VmHWM");
}

void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1)
        throw std::runtime_error("cannot reset the peak memory (/proc/self/clear_refs)");
}

Timing runSqliteShell(const QStringList& arguments, const QString& script) {
    // The difference is this child's time only as long as no other child of the process ends
    // between the two readings.
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const Clock::time_point start = Clock::now();
    QProcess p;
    p.start(QStringLiteral("sqlite3"), arguments);
    p.waitForStarted();
    p.write(script.toUtf8());
    // The end of input makes the shell finish; without it the unlimited wait below would not
    // return.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const double wall = secondsSince(start);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 ||
        !p.readAllStandardError().isEmpty())
        throw std::runtime_error("sqlite3 failed");
    return {wall, cpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
}

int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace measure
