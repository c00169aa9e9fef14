// The tablet service's reading of a request body, over arbitrary bytes: it never crashes, and
// whatever it accepts keeps its contract (a device of 16 lower-case hex digits, a sequence
// number JavaScript counts exactly, a code of one short line), so nothing unchecked reaches
// the check list or the sessions.
//
// Input: a request body as a tablet might send it.
#include "FuzzSupport.h"

#include "tablet/TabletProtocol.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto scan = TabletProtocol::parseScan(body)) {
        if (!TabletProtocol::validDevice(scan->device))
            fuzz::fail("parseScan device", QString::fromLatin1(scan->device));
        if (scan->seq < 1 || scan->seq > TabletProtocol::MaxSeq)
            fuzz::fail("parseScan seq", QString::number(scan->seq));
        if (scan->code.isEmpty() || scan->code.size() > TabletProtocol::MaxCode ||
            scan->code.contains(u'\n') || scan->code.contains(u'\r') ||
            scan->code.contains(QChar(0)))
            fuzz::fail("parseScan code", scan->code);
    }
    if (const auto pair = TabletProtocol::parsePair(body)) {
        if (!TabletProtocol::validDevice(pair->device) || pair->token.isEmpty() ||
            pair->token.size() > 64 || pair->agent.size() > TabletProtocol::MaxAgent)
            fuzz::fail("parsePair", QString::fromLatin1(pair->token));
    }
    return 0;
}
