// Scans per second the PC takes from tablets: 10 simulated tablets on loopback, each with its
// own TLS connection and session, sending scans one after another as the page does (the next
// only once the last is answered), into the real check window (shown, its grid following) on
// a list file and a library of 100,000 books with titles, authors and call numbers
// (ShelvedLibrary), the codes in the library's number order, which is no shelf order. The
// anchor is the same number of scans handed to the window's scan (TBookchk::Scan, without the
// keys) in the same run: what the window itself costs per scan; the rest is the network, TLS
// and the hand-over to the window's thread. Each scan is a synced commit of chkData.db3, as a
// typed one is. The window is on a virtual display of the benchmark's own (Xvfb, openbox).
//
//   build-rel/bench/bench_tablet --benchmark_counters_tabular=true
//
// The time from a label in front of the camera to 「OK」
// on the page is measured in the browser, by tests/e2e/e2e_tablet.py (latency-*.json).
#include "DataFolder.h"
#include "Measure.h"
#include "ShelvedLibrary.h"
#include "VirtualDisplay.h"
#include "ScriptedInteraction.h"
#include "data/AppSettings.h"
#include "gui/TBookchk.h"
#include "tablet/TabletHub.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <future>
#include <httplib.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int Tablets = 10;
constexpr int ScansPerTablet = 50;

struct Setup {
    DataFolder folder;
    ScriptedInteraction script;
    Setup() {
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        const QString lib = folder.file(QStringLiteral("Varov/VelNdata.db3"));
        createShelvedLibrary(lib, 100000);
        DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
        AppSettings& s = DM->settings();
        s.setValue(AppSettings::TabletListen, QStringLiteral("127.0.0.1"));
        s.setValue(AppSettings::TabletPort, QString::number(freePort()));
        // The PC's capacity is measured, not the tablets' limit.
        s.setValue(AppSettings::TabletScansPerSecond, QStringLiteral("100000"));
    }
    static int freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }
};

template <typename F> auto whileServing(F f) {
    auto done = std::async(std::launch::async, std::move(f));
    while (done.wait_for(std::chrono::microseconds(200)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done.get();
}

struct Tablet {
    std::string device;
    std::string session;
    std::unique_ptr<httplib::SSLClient> client;
    qint64 seq = 0;
};

std::unique_ptr<httplib::SSLClient> clientOf(int port) {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    c->enable_server_certificate_verification(false); // pinned by the tests; here only timed
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true); // as browsers do: no wait for the ACK of a request's first part
    c->set_read_timeout(30);
    return c;
}

void BM_TenTablets(benchmark::State& state) {
    Setup setup;
    TBookchk w;
    w.show();
    w.FormActivate();
    w.TabletButtonClick();
    TabletHub& hub = *w.Tablets;
    std::vector<Tablet> tablets(Tablets);
    for (int t = 0; t < Tablets; ++t) {
        Tablet& tab = tablets[size_t(t)];
        tab.device = QByteArray::number(0x1000000000000000LL + t, 16).toStdString();
        tab.client = clientOf(hub.port());
        const std::string body = R"({"token":")" + hub.pairingToken().toStdString() +
                                 R"(","device":")" + tab.device + R"("})";
        // Pairings are limited to a few a second, as a class pairs one tablet after another.
        const auto r = whileServing([&] {
            auto answer = tab.client->Post("/api/pair", body, "application/json");
            for (int tries = 0; answer && answer->status == 429 && tries < 20; ++tries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                answer = tab.client->Post("/api/pair", body, "application/json");
            }
            return answer;
        });
        if (!r || r->status != 200) {
            state.SkipWithError("pairing failed");
            return;
        }
        tab.session = QJsonDocument::fromJson(QByteArray::fromStdString(r->body))
                          .object()
                          .value(QStringLiteral("session"))
                          .toString()
                          .toStdString();
        QCoreApplication::processEvents(); // the next token
    }
    std::vector<double> roundTrips;
    int book = 1;
    for (auto _ : state) {
        const int first = book;
        book += Tablets * ScansPerTablet;
        const auto start = measure::Clock::now();
        const auto trips = whileServing([&] {
            std::vector<std::future<std::vector<double>>> each;
            for (int t = 0; t < Tablets; ++t)
                each.push_back(std::async(std::launch::async, [&, t] {
                    Tablet& tab = tablets[size_t(t)];
                    std::vector<double> ms;
                    const httplib::Headers h{{"Authorization", "Bearer " + tab.session}};
                    for (int i = 0; i < ScansPerTablet; ++i) {
                        const int id = 1 + (first + t * ScansPerTablet + i) % 100000;
                        const std::string body = R"({"device":")" + tab.device + R"(","seq":)" +
                                                 std::to_string(++tab.seq) + R"(,"code":"A)" +
                                                 std::to_string(id) + R"(A"})";
                        const auto sent = measure::Clock::now();
                        const auto r = tab.client->Post("/api/scan", h, body, "application/json");
                        if (!r || r->status != 200)
                            return std::vector<double>{};
                        ms.push_back(measure::secondsSince(sent) * 1000);
                    }
                    return ms;
                }));
            std::vector<double> all;
            for (auto& f : each) {
                const auto ms = f.get();
                all.insert(all.end(), ms.begin(), ms.end());
            }
            return all;
        });
        state.SetIterationTime(measure::secondsSince(start));
        if (trips.size() != size_t(Tablets * ScansPerTablet)) {
            state.SkipWithError("a scan was refused");
            return;
        }
        roundTrips.insert(roundTrips.end(), trips.begin(), trips.end());
    }
    std::sort(roundTrips.begin(), roundTrips.end());
    state.SetItemsProcessed(int64_t(state.iterations()) * Tablets * ScansPerTablet);
    if (!roundTrips.empty()) {
        state.counters["answer_ms_median"] = roundTrips[roundTrips.size() / 2];
        state.counters["answer_ms_p95"] = roundTrips[roundTrips.size() * 95 / 100];
        state.counters["answer_ms_max"] = roundTrips.back();
    }
    state.counters["rows"] = w.checkList.count();
}
BENCHMARK(BM_TenTablets)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The anchor: as many scans handed to the same window's scan, one after another.
void BM_DeskScans(benchmark::State& state) {
    Setup setup;
    TBookchk w;
    w.show();
    w.FormActivate();
    int book = 1;
    for (auto _ : state) {
        for (int i = 0; i < Tablets * ScansPerTablet; ++i) {
            w.Scan(QStringLiteral("A%1A").arg(1 + book++ % 100000));
            QCoreApplication::processEvents();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Tablets * ScansPerTablet);
    state.counters["rows"] = w.checkList.count();
}
BENCHMARK(BM_DeskScans)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    const VirtualDisplay display;
    QApplication app(argc, argv);
    return measure::runBenchmarks(argc, argv);
}
