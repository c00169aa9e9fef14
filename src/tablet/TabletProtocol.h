#pragma once

#include "tablet/TabletScan.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The JSON the page and the program exchange. Every field is checked before anything is
// done with it: known keys only, each of its type and within its length; what does not pass
// is refused whole.
namespace TabletProtocol {

// A body longer than this is refused before it is read.
constexpr int MaxBody = 1024;
// A label's text: a library's number with its check characters, an ISBN with its add-on.
constexpr int MaxCode = 64;
constexpr int MaxAgent = 120;
// The highest sequence number JavaScript counts exactly.
constexpr qint64 MaxSeq = (qint64(1) << 53) - 1;

struct PairRequest {
    QByteArray token;
    QByteArray device;
    QString agent;
};

// {"token": "...", "device": "16 hex digits", "agent": "..."}
std::optional<PairRequest> parsePair(const QByteArray& body);
// {"device": "16 hex digits", "seq": 1.., "code": "..."}
std::optional<TabletScan> parseScan(const QByteArray& body);
// A device id: 16 lower-case hex digits.
bool validDevice(const QByteArray& device);

QByteArray pairedJson(const QByteArray& session, int number);
QByteArray answerJson(const TabletAnswer& answer);
// {"error": "..."}: what the page shows when it is refused.
QByteArray errorJson(const QString& message);

} // namespace TabletProtocol
