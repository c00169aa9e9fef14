#pragma once

#include <QByteArray>
#include <QString>

class Connection;
class Http;

// This program's own settings: a key/value table "AppSettings" in HM.db3, beside (never inside)
// the family's Head table. A key that was never stored reads as its default.
class AppSettings {
public:
    explicit AppSettings(Connection& hm) : hm_(hm) {}

    QString value(const QString& key) const; // the stored value, or the key's default
    void setValue(const QString& key, const QString& value);
    // The stored value as a whole number above 0. Anything else (empty, 0, negative, not a
    // number) reads as the key's default: for the timeouts, 0 would mean "wait for ever".
    int intValue(const QString& key) const;
    // Off for "0", "false", "off" or "no" in any case; on for anything else.
    bool boolValue(const QString& key) const;
    // The same words, for a switch where a value read wrongly would be unsafe: empty is the
    // key's default, and a value it does not know throws DbError naming the key.
    bool switchValue(const QString& key) const;
    // Gives `http` the stored connect and overall timeouts.
    void applyHttpTimeouts(Http& http) const;

    static QString defaultValue(const QString& key);

    // Changes at every setValue in this program, and at rereadAll(): a value kept from an
    // earlier reading is good while it is the same. A scan reads its settings this way, with no
    // query. HM.db3 changed by another program is seen after rereadAll() (at window activation).
    static quint64 generation();
    static void rereadAll();

    // Keys and what they hold.
    static inline const QString NdlBaseUrl = QStringLiteral("ndl.baseUrl");         // scheme://host
    static inline const QString MarcBaseUrl = QStringLiteral("marc.baseUrl");       // scheme://host
    static inline const QString RakutenBaseUrl = QStringLiteral("rakuten.baseUrl"); // scheme://host
    static inline const QString RakutenApplicationId = QStringLiteral("rakuten.applicationId");
    static inline const QString UpdateBaseUrl = QStringLiteral("update.baseUrl"); // http://host
    static inline const QString UpdatePublicKey =
        QStringLiteral("update.publicKey"); // Ed25519, hex
    static inline const QString HttpConnectTimeout = QStringLiteral("http.connectTimeoutSec");
    static inline const QString HttpTimeout = QStringLiteral("http.timeoutSec");
    // The database server's TLS (a switch, on by default): on, TLS with the server's certificate
    // verified against the authority file when one is set, otherwise against the fingerprint
    // accepted for the server; off (a server on this PC only), no TLS.
    static inline const QString ServerTlsVerify = QStringLiteral("server.tlsVerify");
    // This PC's id on a shared list: 16 hex digits, made at the first use.
    static inline const QString PcId = QStringLiteral("client.pcId");
    static inline const QString ServerTlsCa = QStringLiteral("server.tlsCa");
    // The SHA-256 fingerprint accepted for the certificate of the server on host:port.
    static QString serverFingerprintKey(const QString& host, int port);
    // The value of PcId, made and kept when there is none yet.
    QByteArray pcId();
    static inline const QString SoundEnabled = QStringLiteral("sound.enabled"); // alert sounds
    // Word heads of call numbers (絵本, 洋書...) in the order they stand after the numbered
    // classes, separated by commas.
    static inline const QString ShelfWordHeads = QStringLiteral("shelf.wordHeads");
    // The note while scanning that a book stands out of call-number order.
    static inline const QString ShelfCheck = QStringLiteral("shelf.check");
    // The file the library database was last copied from, and when (ISO 8601).
    static inline const QString LibraryCopiedFrom = QStringLiteral("library.copiedFrom");
    static inline const QString LibraryCopiedAt = QStringLiteral("library.copiedAt");
    // The longest gap in milliseconds between two keys of a barcode reader's code, which tells
    // a reader's burst from keys typed by hand in the windows other than the scan field.
    static inline const QString ReaderMaxKeyGap = QStringLiteral("reader.maxKeyGapMs");
    // The tablet service: its port, the address it listens on (0.0.0.0: every network of
    // this PC), how many tablets may pair, and how many scans a second each may send.
    static inline const QString TabletPort = QStringLiteral("tablet.port");
    static inline const QString TabletListen = QStringLiteral("tablet.listen");
    static inline const QString TabletMaxDevices = QStringLiteral("tablet.maxDevices");
    static inline const QString TabletScansPerSecond = QStringLiteral("tablet.scansPerSecond");

private:
    Connection& hm_;
};
