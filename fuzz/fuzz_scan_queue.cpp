// A queue file of the shared list with any bytes in it (a damaged or hand-edited file): every
// scan it hands the sender is one a scan could have made, so none is refused by the server,
// and a line set aside is not handed on.
//
// Input: the queue file's bytes.
#include "FuzzSupport.h"

#include "check/ScanQueue.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString file = fuzz::dataFolder() + QStringLiteral("chkQueue.txt");
    QFile::remove(ScanQueue::setAsideFileOf(file));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzz::fail("cannot write the queue file");
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    ScanQueue queue(file, ScanQueue::targetOf(QStringLiteral("h"), 0, QStringLiteral("d")));
    const std::vector<ScanQueue::Entry> waiting = queue.waiting();
    for (const ScanQueue::Entry& e : waiting)
        if (!ScanQueue::producible(e))
            fuzz::fail("a scan no scan can make is sent", QString::fromLatin1(e.client));
    // Opened again, nothing more is set aside and the same scans wait.
    const int aside = ScanQueue::setAsideIn(file).lines;
    if (ScanQueue(file, ScanQueue::targetOf(QStringLiteral("h"), 0, QStringLiteral("d")))
                .waiting() != waiting ||
        ScanQueue::setAsideIn(file).lines != aside)
        fuzz::fail("opening the queue again changed it");
    return 0;
}
