#include "Measure.h"

#include <QProcess>
#include <benchmark/benchmark.h>
#include <ctime>
#include <stdexcept>
#include <sys/resource.h>

namespace measure {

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
    return double(u.ru_maxrss) / 1024.0;
}

Timing runSqliteShell(const QStringList& arguments, const QString& script) {
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const Clock::time_point start = Clock::now();
    QProcess p;
    p.start(QStringLiteral("sqlite3"), arguments);
    p.waitForStarted();
    p.write(script.toUtf8());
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
