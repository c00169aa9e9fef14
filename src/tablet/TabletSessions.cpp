/*
 * Keeps the registry of paired tablets: pair() trades the current pairing token for a session, and
 * admit() checks that session on each scan. One mutex guards the token, the devices and the rate
 * limits, as server threads and the window's thread both call in. Changes are announced through
 * changed() only after that mutex is released.
 */
#include "tablet/TabletSessions.h"

#include "tablet/TabletError.h"

#include <algorithm>
#include <chrono>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace {

// CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how much of
// a guess was right. Empty never matches, not even empty.
bool sameSecret(const QByteArray& a, const QByteArray& b) {
    return !a.isEmpty() && a.size() == b.size() &&
           CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// A steady clock, so setting the PC's time does not disturb the rates.
qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The limits take a rate and a burst: 20 a second allows 40 at once.
TabletSessions::TabletSessions(Limits limits, Clock clock)
    : limits_(limits), clock_(clock ? std::move(clock) : Clock(steadyMs)),
      pairingToken_(randomToken(16)),
      anonymous_(limits.anonymousPerSecond, limits.anonymousPerSecond * 2), pairings_(2, 5) {}

// 16 bytes give 22 characters, 32 give 43. Throws when OpenSSL has no random bytes rather than
// return a guessable token.
QByteArray TabletSessions::randomToken(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes) != 1)
        throw TabletError(QStringLiteral("タブレット用の乱数を作れません（OpenSSL）。"));
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray TabletSessions::pairingToken() const {
    const std::lock_guard lock(mutex_);
    return pairingToken_;
}

void TabletSessions::renewPairing() {
    {
        const std::lock_guard lock(mutex_);
        pairingToken_ = randomToken(16);
    }
    // Outside the block above, because a listener that reads pairingToken() would otherwise lock
    // the same mutex twice and hang.
    changed();
}

TabletSessions::PairResult TabletSessions::pair(const QByteArray& token, const QByteArray& device,
                                                const QString& agent) {
    PairResult r;
    {
        const std::lock_guard lock(mutex_);
        // Taken before the token is compared, so wrong tokens use up the rate as well.
        if (!pairings_.take(clock_())) {
            r.result = Pairing::Throttled;
            return r;
        }
        if (!sameSecret(token, pairingToken_))
            return r; // BadToken: a used token is no longer the current one
        auto it = devices_.find(device);
        // Only a new device is refused at the limit: with 40 of 40 paired, a known tablet can
        // still pair again.
        if (it == devices_.end() && int(devices_.size()) >= limits_.maxDevices) {
            r.result = Pairing::TooManyDevices;
            return r; // the token stays good for a tablet once one is dropped
        }
        if (it == devices_.end()) {
            // Numbers are not reused: if tablet 3 of 5 is dropped, the next new one is 6.
            Device d{device, nextNumber_++, agent, clock_()};
            it =
                devices_
                    .emplace(
                        device,
                        Entry{d, {}, RateLimit(limits_.scansPerSecond, limits_.scansPerSecond * 2)})
                    .first;
        }
        it->second.session = randomToken(32);
        it->second.device.agent = agent;
        // Replaced under the same lock as the comparison, so two tablets sending one token at the
        // same moment cannot both pair.
        pairingToken_ = randomToken(16);
        r.result = Pairing::Paired;
        r.session = it->second.session;
        r.number = it->second.device.number;
    }
    changed();
    return r;
}

TabletSessions::Access TabletSessions::admit(const QByteArray& device, const QByteArray& session) {
    const std::lock_guard lock(mutex_);
    const auto it = devices_.find(device);
    if (it == devices_.end() || !sameSecret(session, it->second.session))
        return Access::NoSession;
    // Charged only once the session matches, so requests with a wrong one do not use up the
    // tablet's rate.
    return it->second.rate.take(clock_()) ? Access::Allowed : Access::Throttled;
}

bool TabletSessions::admitAnonymous() {
    const std::lock_guard lock(mutex_);
    return anonymous_.take(clock_());
}

bool TabletSessions::drop(const QByteArray& device) {
    bool dropped = false;
    {
        const std::lock_guard lock(mutex_);
        // Session, number and rate go together; pairing again later gives a new number.
        dropped = devices_.erase(device) > 0;
    }
    if (dropped)
        changed();
    return dropped;
}

std::vector<TabletSessions::Device> TabletSessions::devices() const {
    const std::lock_guard lock(mutex_);
    std::vector<Device> all;
    for (const auto& [id, e] : devices_)
        all.push_back(e.device);
    // The map is ordered by device id, so the list is put in pairing order here.
    std::sort(all.begin(), all.end(),
              [](const Device& a, const Device& b) { return a.number < b.number; });
    return all;
}

// A listener must not call this itself: changed() holds the same mutex while it runs.
void TabletSessions::setChangeListener(std::function<void()> listener) {
    const std::lock_guard lock(listenerMutex_);
    listener_ = std::move(listener);
}

void TabletSessions::changed() {
    // Held while the listener runs, so that taking it away waits for a call under way.
    const std::lock_guard lock(listenerMutex_);
    if (listener_)
        listener_();
}
