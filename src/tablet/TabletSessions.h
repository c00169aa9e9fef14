#pragma once

#include "tablet/RateLimit.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// Which tablets may scan: the pairing token of the QR code (good for one tablet, then a new
// one), a session token per paired tablet, a limit on tablets, and limits on how often each
// one and the unpaired may ask. Called from the server's threads and the window's alike.
class TabletSessions {
public:
    struct Limits {
        int maxDevices = 40;
        double scansPerSecond = 10; // per tablet, on average; twice as many at once
        // Every request to the service's interface that carries no session (pairing), all
        // together.
        double anonymousPerSecond = 20;
    };
    using Clock = std::function<qint64()>; // milliseconds of a steady clock

    explicit TabletSessions(Limits limits, Clock clock = {});

    struct Device {
        QByteArray id;
        int number = 0; // 1, 2, 3... in the order the tablets were first paired
        QString agent;  // what the tablet's browser says it is, shortened
        qint64 pairedAtMs = 0;
    };

    // The token of the QR code now; changes after every pairing and at renewPairing().
    QByteArray pairingToken() const;
    void renewPairing();

    enum class Pairing { Paired, BadToken, TooManyDevices, Throttled };
    struct PairResult {
        Pairing result = Pairing::BadToken;
        QByteArray session;
        int number = 0;
    };
    // Pairs `device` with the pairing token, once: a tablet paired before (the same device id)
    // gets a new session in place of its old one and keeps its number.
    PairResult pair(const QByteArray& token, const QByteArray& device, const QString& agent);

    enum class Access { Allowed, NoSession, Throttled };
    // A request of `device` with `session`: allowed only for the device's current session,
    // within its rate.
    Access admit(const QByteArray& device, const QByteArray& session);
    // A request without a session, within the shared rate.
    bool admitAnonymous();

    // Ends a tablet's session; it must pair again. False when it was not paired.
    bool drop(const QByteArray& device);
    std::vector<Device> devices() const;
    const Limits& limits() const { return limits_; }

    // Called (on the thread that made the change, outside the registry's lock) when the token
    // or the devices changed.
    void setChangeListener(std::function<void()> listener);

    // Random bytes as URL-safe base64 without padding.
    static QByteArray randomToken(int bytes);

private:
    struct Entry {
        Device device;
        QByteArray session;
        RateLimit rate;
    };
    void changed();

    Limits limits_;
    Clock clock_;
    mutable std::mutex mutex_;
    QByteArray pairingToken_;
    std::map<QByteArray, Entry> devices_;
    int nextNumber_ = 1;
    RateLimit anonymous_;
    RateLimit pairings_; // wrong tokens cannot be tried quickly, even within the shared rate
    std::mutex listenerMutex_;
    std::function<void()> listener_;
};
