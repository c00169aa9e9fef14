/*
 * Keeps the program's settings as text rows in an SQLite table and falls back to built-in
 * defaults. Readings go through value(); the number, bool and switch forms differ in what they do
 * with text they cannot use: take the default, read it as on, or throw. Writing moves a
 * process-wide counter, which callers compare to learn whether a value they kept is still current.
 */
#include "data/AppSettings.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "platform/Http.h"
#include "util/OnOff.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <atomic>

namespace {
std::atomic<quint64> Generation{1};
// The primary key on Name lets INSERT OR REPLACE in setValue() overwrite a key's row instead of
// adding a second one.
const QString CreateSql =
    QStringLiteral("CREATE TABLE IF NOT EXISTS AppSettings(Name TEXT PRIMARY KEY, Value TEXT)");
} // namespace

QString AppSettings::defaultValue(const QString& key) {
    if (key == NdlBaseUrl)
        return QStringLiteral("https://ndlsearch.ndl.go.jp");
    if (key == RakutenBaseUrl)
        return QStringLiteral("https://app.rakuten.co.jp");
    if (key == RakutenApplicationId)
        return QStringLiteral("5281937164029517846");
    if (key == HttpConnectTimeout)
        return QStringLiteral("10");
    if (key == HttpTimeout)
        return QStringLiteral("60");
    if (key == SoundEnabled || key == ShelfCheck || key == ServerTlsVerify)
        return QStringLiteral("1");
    if (key == ShelfWordHeads)
        return QStringLiteral("絵本,洋書");
    if (key == ReaderMaxKeyGap)
        return QStringLiteral("30"); // the gui's ReaderBurst::DefaultMaxGapMs
    if (key == TabletPort)
        return QStringLiteral("8443");
    if (key == TabletListen)
        return QStringLiteral("0.0.0.0");
    if (key == TabletMaxDevices)
        return QStringLiteral("40");
    if (key == TabletScansPerSecond)
        return QStringLiteral("10");
    return QString(); // MARC service, update server and update key have no public default
}

// A reading does not open a closed connection; it gives the default. A stored empty text comes
// back empty, not as the default.
QString AppSettings::value(const QString& key) const {
    if (!hm_.connected())
        return defaultValue(key);
    try {
        Statement st(hm_.handle(), QByteArrayLiteral("SELECT Value FROM AppSettings WHERE Name=?"));
        st.bind(1, key);
        if (st.step())
            return st.column(0).toString();
    } catch (const DbError&) {
        // no settings table yet: every key has its default
    }
    return defaultValue(key);
}

// For http.timeoutSec, " 45 " gives 45, while "0", "-5" and "abc" give 60.
int AppSettings::intValue(const QString& key) const {
    bool ok = false;
    const int n = value(key).trimmed().toInt(&ok);
    return ok && n > 0 ? n : defaultValue(key).toInt();
}

bool AppSettings::boolValue(const QString& key) const {
    return parseOnOff(value(key)).value_or(true);
}

bool AppSettings::switchValue(const QString& key) const {
    const QString v = value(key);
    // Blank text takes the default, so server.tlsVerify stays on; a key without a default is off.
    if (v.trimmed().isEmpty())
        return parseOnOff(defaultValue(key)).value_or(false);
    if (const std::optional<bool> on = parseOnOff(v))
        return *on;
    throw DbError(QStringLiteral("設定 %1 の値「%2」が分かりません。1 (true, on, yes) か "
                                 "0 (false, off, no) にしてください。")
                      .arg(key, v));
}

QByteArray AppSettings::pcId() {
    static const QRegularExpression hex16(QStringLiteral("^[0-9a-f]{16}$"));
    const QString kept = value(PcId);
    if (hex16.match(kept).hasMatch())
        return kept.toLatin1();
    // Two 32-bit words are 8 bytes, which toHex() writes as 16 lower-case digits, the form hex16
    // accepts.
    quint32 words[2];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray id = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    setValue(PcId, QString::fromLatin1(id));
    return id;
}

// One server gets one key however it is typed: " DB1 " with port 0 gives
// server.tlsFingerprint.db1:3306.
QString AppSettings::serverFingerprintKey(const QString& host, int port) {
    const QString name = host.trimmed().isEmpty() ? QStringLiteral("localhost") : host.trimmed();
    return QStringLiteral("server.tlsFingerprint.%1:%2")
        .arg(name.toLower())
        .arg(port > 0 ? port : 3306);
}

void AppSettings::applyHttpTimeouts(Http& http) const {
    http.options.connectTimeoutSec = intValue(HttpConnectTimeout);
    http.options.timeoutSec = intValue(HttpTimeout);
}

// From 5 the counter goes to 6, then to 7 after the write: a reader that noted 6 but got the old
// value sees 7 later and reads again.
void AppSettings::setValue(const QString& key, const QString& value) {
    // Before and after: a reading between the two may have seen either value.
    ++Generation;
    hm_.execute(CreateSql);
    hm_.execute(QStringLiteral("INSERT OR REPLACE INTO AppSettings(Name, Value) VALUES(:n, :v)"),
                {{QStringLiteral("n"), key}, {QStringLiteral("v"), value}});
    ++Generation;
}

quint64 AppSettings::generation() {
    return Generation.load();
}

void AppSettings::rereadAll() {
    ++Generation;
}
