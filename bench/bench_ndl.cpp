// Cutting bibliographic texts out of long catalogue answers: TagText along a 50 MB text,
// NDLNA on a 50 MB answer, and NDLN2's hit list from a long answer served over loopback.
//
//   build-rel/bench/bench_ndl --benchmark_counters_tabular=true
#include "DataFolder.h"
#include "LoopbackHttpServer.h"
#include "ScriptedInteraction.h"

#include "data/AppSettings.h"
#include "data/TDM.h"
#include "util/TextRoutines.h"

#include <benchmark/benchmark.h>

namespace {

QString itemsText(qsizetype targetChars, const QString& hitTag = QStringLiteral("item")) {
    const QString item = u'<' + hitTag +
                         QStringLiteral("><title>本の話</title><dc:creator>山田</"
                                        "dc:creator><dc:extent>207p</dc:extent></") +
                         hitTag + QStringLiteral(">\r\n");
    QString text;
    text.reserve(targetChars + item.size());
    while (text.size() < targetChars)
        text += item;
    return text;
}

// Every element of a 50 MB text, one TagText after the other on the shortened text.
void BM_TagTextAlongLongText(benchmark::State& state) {
    const QString source = itemsText(25 * 1024 * 1024); // 25 M UTF-16 units = 50 MB
    qint64 cuts = 0;
    for (auto _ : state) {
        QString W = source;
        W.detach();
        while (!TagText(W, QStringLiteral("<title>")).isEmpty())
            ++cuts;
    }
    state.counters["cuts"] = double(cuts) / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * source.size() * 2);
}
BENCHMARK(BM_TagTextAlongLongText)->Unit(benchmark::kMillisecond);

// A tag that is missing: every cut scans the whole text once and copies nothing. NDLNA reads
// the first "<item>" alone, so the answer here is one hit of 50 MB (no "<item>" in it).
void BM_NDLNAOnLongAnswer(benchmark::State& state) {
    DataFolder folder;
    QString answer = itemsText(25 * 1024 * 1024, QStringLiteral("entry"));
    for (auto _ : state)
        folder.dm().NDLNA(answer);
    state.SetBytesProcessed(state.iterations() * answer.size() * 2);
}
BENCHMARK(BM_NDLNAOnLongAnswer)->Unit(benchmark::kMillisecond);

void BM_NDLN2HitList(benchmark::State& state) {
    DataFolder folder;
    ScriptedInteraction user;
    LoopbackHttpServer server;
    folder.dm().settings().setValue(AppSettings::NdlBaseUrl, server.baseUrl());
    QByteArray body = "<rss><channel>";
    for (int i = 0; i < state.range(0); ++i)
        body += "<item><title>T" + QByteArray::number(i) + "</title><link>" +
                server.baseUrl().toUtf8() + "/books/K" + QByteArray::number(i) +
                "</link><author>A</author></item>\n";
    body += "</channel></rss>";
    server.on("/api/opensearch?&title=x&cnt=100", LoopbackHttpServer::Response::ok(body));
    for (auto _ : state)
        folder.dm().NDLN2(QStringLiteral("x"), QString(), QString());
    state.counters["hits"] = double(state.range(0));
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_NDLN2HitList)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
