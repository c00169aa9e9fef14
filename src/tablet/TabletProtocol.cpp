/*
 * Turns the request bodies the page sends into typed values, and results back into compact JSON.
 * Both parsers first pass the body through one gate that settles its size, syntax and exact set of
 * keys, then check each value by type, length and characters, and give nothing at all when one
 * check fails. The functions keep no state, so the server's threads may call them at the same
 * time.
 */
#include "tablet/TabletProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cctype>
#include <cmath>

namespace TabletProtocol {

namespace {

// The two key loops together make the shape exact: the first refuses a key on neither list, the
// second a required key that is absent. A scan body with an extra "x" fails the first, one without
// "seq" the second. Values are not looked at here.
std::optional<QJsonObject> objectWith(const QByteArray& body, const QSet<QString>& required,
                                      const QSet<QString>& optional = {}) {
    // Tested before parsing, so the JSON parser never works on an oversized body; exactly 1024
    // bytes still pass.
    if (body.size() > MaxBody)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!required.contains(it.key()) && !optional.contains(it.key()))
            return std::nullopt;
    for (const QString& key : required)
        if (!o.contains(key))
            return std::nullopt;
    return o;
}

// A string of at most `max` characters without control characters (a label's text is one
// short line), or nothing.
std::optional<QString> lineOf(const QJsonValue& v, int max) {
    if (!v.isString())
        return std::nullopt;
    const QString s = v.toString();
    if (s.size() > max)
        return std::nullopt;
    // Surrogates are refused too, so characters outside the basic plane, such as emoji, do not
    // pass and each UTF-16 unit counted against `max` is one whole code point. An empty string
    // passes: callers that need text test for it.
    for (const QChar c : s)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.isSurrogate() || c == QChar(0x2028) || c == QChar(0x2029))
            return std::nullopt;
    return s;
}

// These are the characters of URL-safe base64, which TabletSessions::randomToken() writes; its 16
// random bytes make 22 characters, well within 64.
bool validToken(const QByteArray& t) {
    if (t.isEmpty() || t.size() > 64)
        return false;
    for (const char c : t)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))
            return false;
    return true;
}

QByteArray compact(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

bool validDevice(const QByteArray& device) {
    if (device.size() != 16)
        return false;
    for (const char c : device)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::optional<PairRequest> parsePair(const QByteArray& body) {
    const auto o = objectWith(body, {QStringLiteral("token"), QStringLiteral("device")},
                              {QStringLiteral("agent")});
    if (!o)
        return std::nullopt;
    const auto token = lineOf(o->value(QStringLiteral("token")), 64);
    const auto device = lineOf(o->value(QStringLiteral("device")), 16);
    const QJsonValue agentValue = o->value(QStringLiteral("agent"));
    // A browser's own description may be long: it is shortened, not refused.
    std::optional<QString> agent = QString();
    // A missing key reads as undefined and leaves the agent empty. A JSON null is not undefined
    // and not a string either, so it refuses the request, as a number would.
    if (!agentValue.isUndefined())
        agent = agentValue.isString() ? lineOf(agentValue.toString().left(MaxAgent), MaxAgent)
                                      : std::nullopt;
    // toLatin1() cannot smuggle in other characters: what Latin-1 lacks becomes '?', which neither
    // check accepts.
    if (!token || !device || !agent || !validToken(token->toLatin1()) ||
        !validDevice(device->toLatin1()))
        return std::nullopt;
    return PairRequest{token->toLatin1(), device->toLatin1(), *agent};
}

std::optional<TabletScan> parseScan(const QByteArray& body) {
    const auto o =
        objectWith(body, {QStringLiteral("device"), QStringLiteral("seq"), QStringLiteral("code")});
    if (!o)
        return std::nullopt;
    const auto device = lineOf(o->value(QStringLiteral("device")), 16);
    const auto code = lineOf(o->value(QStringLiteral("code")), MaxCode);
    const QJsonValue seqValue = o->value(QStringLiteral("seq"));
    if (!device || !code || code->isEmpty() || !validDevice(device->toLatin1()) ||
        !seqValue.isDouble())
        return std::nullopt;
    // JSON numbers arrive as doubles. Every whole number up to MaxSeq has an exact double, so the
    // cast below loses nothing; 0, 1.5 and 2^53 are refused.
    const double seq = seqValue.toDouble();
    if (!(seq >= 1 && seq <= double(MaxSeq)) || std::floor(seq) != seq)
        return std::nullopt;
    return TabletScan{device->toLatin1(), qint64(seq), *code};
}

QByteArray pairedJson(const QByteArray& session, int number) {
    return compact({{QStringLiteral("session"), QString::fromLatin1(session)},
                    {QStringLiteral("name"), QStringLiteral("タブレット%1").arg(number)}});
}

QByteArray answerJson(const TabletAnswer& a) {
    // Indexed by the value of TabletAnswer::Kind, so the order must follow the enum: NotChecked is
    // 2 and gives "unchecked". A new kind needs its word here, or the index runs past the end.
    static const char* const kinds[] = {"known", "unknown", "unchecked"};
    QJsonObject o{{QStringLiteral("seq"), double(a.seq)},
                  {QStringLiteral("recorded"), a.recorded},
                  {QStringLiteral("queued"), a.queued},
                  {QStringLiteral("duplicate"), a.duplicate},
                  {QStringLiteral("digits"), a.digits},
                  {QStringLiteral("kind"), QString::fromLatin1(kinds[int(a.kind)])},
                  {QStringLiteral("isbn"), a.isbn},
                  {QStringLiteral("scanNumber"), a.scanNumber}};
    if (a.kind == TabletAnswer::Kind::Known) {
        o.insert(QStringLiteral("title"), a.title);
        o.insert(QStringLiteral("author"), a.author);
        o.insert(QStringLiteral("callNumber"), a.callNumber);
    }
    // Shelf notes and the error are left out when empty, so the page has to treat both keys as
    // optional.
    if (!a.shelfNotes.isEmpty())
        o.insert(QStringLiteral("shelf"), QJsonArray::fromStringList(a.shelfNotes));
    if (!a.error.isEmpty())
        o.insert(QStringLiteral("error"), a.error);
    return compact(o);
}

QByteArray errorJson(const QString& message) {
    return compact({{QStringLiteral("error"), message}});
}

} // namespace TabletProtocol
