#include "tablet/TabletHub.h"

#include "tablet/TabletDesk.h"
#include "tablet/TabletError.h"

#include <QDateTime>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkInterface>
#include <QScopeGuard>
#include <QSysInfo>
#include <algorithm>

namespace {

bool isPrivate(const QHostAddress& a) {
    static const std::pair<QHostAddress, int> ranges[] = {
        {QHostAddress(QStringLiteral("10.0.0.0")), 8},
        {QHostAddress(QStringLiteral("172.16.0.0")), 12},
        {QHostAddress(QStringLiteral("192.168.0.0")), 16},
    };
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [&](const auto& r) { return a.isInSubnet(r.first, r.second); });
}

// Addresses of this PC a tablet may reach: the private ranges of a school network first.
QStringList localAddresses() {
    QStringList privateOnes, others;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : i.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.protocol() != QAbstractSocket::IPv4Protocol || a.isLoopback() || a.isLinkLocal())
                continue;
            (isPrivate(a) ? privateOnes : others) << a.toString();
        }
    }
    return privateOnes + others;
}

} // namespace

TabletHub::TabletHub(QString dataFolder, Settings settings, Sink sink, QObject* parent)
    : QObject(parent), dataFolder_(std::move(dataFolder)), settings_(std::move(settings)),
      sink_(std::move(sink)), ledger_(std::make_unique<MemoryScanLedger>()) {
    retry_.setSingleShot(true);
    retry_.setInterval(20);
    connect(&retry_, &QTimer::timeout, this, &TabletHub::drain);
}

TabletHub::~TabletHub() {
    stop();
    if (sessions_)
        sessions_->setChangeListener({}); // the server's threads may outlive this
}

void TabletHub::start() {
    if (running())
        return;
    QStringList hosts = addresses();
    hosts << QSysInfo::machineHostName();
    certificate_ = TabletCertificate::loadOrMake(dataFolder_, hosts);
    // Kept while the window lives: a service stopped and started again keeps its tablets.
    if (!sessions_) {
        sessions_ = std::make_shared<TabletSessions>(settings_.limits);
        // The server's threads tell of pairings; the views hear it on this thread. The listener
        // is taken away (waiting for a call under way) before this hub goes.
        sessions_->setChangeListener([this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    Q_EMIT pairingChanged();
                    Q_EMIT devicesChanged();
                },
                Qt::QueuedConnection);
        });
    }
    desk_ = std::make_shared<TabletDesk>(
        [this] { QMetaObject::invokeMethod(this, &TabletHub::drain, Qt::QueuedConnection); });
    TabletServer::Options options;
    options.listen = settings_.listen;
    options.port = settings_.port;
    // A page keeps one or two connections open.
    options.maxConnections = std::min(2 * settings_.limits.maxDevices, 128) + 8;
    server_ = std::make_unique<TabletServer>(*certificate_, sessions_, desk_, options);
    try {
        server_->start();
    } catch (...) {
        server_.reset();
        desk_->close();
        throw;
    }
    Q_EMIT pairingChanged();
    Q_EMIT devicesChanged();
}

void TabletHub::stop() {
    retry_.stop();
    if (desk_)
        desk_->close(); // first: server threads waiting on it are let go at once
    if (server_)
        server_->stop();
    server_.reset();
}

QStringList TabletHub::addresses() const {
    if (settings_.listen != QStringLiteral("0.0.0.0"))
        return {settings_.listen};
    return localAddresses();
}

int TabletHub::port() const {
    return server_ ? server_->port() : settings_.port;
}

QString TabletHub::address() const {
    const QStringList all = addresses();
    const QString host = all.isEmpty() ? QStringLiteral("127.0.0.1") : all.first();
    return QStringLiteral("https://%1:%2/").arg(host).arg(port());
}

QByteArray TabletHub::pairingToken() const {
    return sessions_ ? sessions_->pairingToken() : QByteArray();
}

QString TabletHub::pairingUrl() const {
    // In the fragment: a browser never sends it to a server nor in a Referer.
    return address() + QStringLiteral("#t=") + QString::fromLatin1(pairingToken());
}

std::vector<TabletHub::DeviceRow> TabletHub::devices() const {
    std::vector<DeviceRow> rows;
    if (!sessions_)
        return rows;
    for (const TabletSessions::Device& d : sessions_->devices()) {
        DeviceRow row{d.id, d.number, d.agent};
        if (const auto it = counts_.find(d.id); it != counts_.end()) {
            row.scans = it->second.scans;
            row.lastScanMs = it->second.lastMs;
        }
        rows.push_back(row);
    }
    return rows;
}

void TabletHub::drop(const QByteArray& device) {
    if (sessions_)
        sessions_->drop(device);
}

void TabletHub::renewPairing() {
    if (sessions_)
        sessions_->renewPairing();
}

void TabletHub::setLedger(std::unique_ptr<ScanLedger> ledger) {
    ledger_ = std::move(ledger);
}

void TabletHub::drain() {
    // The list's own calls may let events through (a progress bar, a wait for its server):
    // a scan never goes in half-way through one of them, nor through another scan.
    if (draining_ || !desk_)
        return;
    if (sink_.ready && !sink_.ready()) {
        if (desk_->waiting())
            retry_.start();
        return;
    }
    draining_ = true;
    const auto done = qScopeGuard([this] { draining_ = false; });
    while (const auto job = desk_->take()) {
        TabletAnswer answer;
        try {
            answer = answerFor(job->scan);
        } catch (const std::exception& e) {
            answer = TabletAnswer{};
            answer.error = QString::fromUtf8(e.what());
        }
        answer.seq = job->scan.seq;
        desk_->answer(job, answer);
        if (sink_.ready && !sink_.ready()) {
            if (desk_->waiting())
                retry_.start();
            break;
        }
    }
}

TabletAnswer TabletHub::answerFor(const TabletScan& scan) {
    if (auto again = ledger_->recorded(scan))
        return *again;
    scanning_ = true;
    const auto after = qScopeGuard([this] { scanning_ = false; });
    TabletAnswer answer = sink_.scan(scan);
    answer.seq = scan.seq;
    if (answer.recorded) {
        ledger_->keep(scan, answer);
        Count& c = counts_[scan.device];
        ++c.scans;
        c.lastMs = QDateTime::currentMSecsSinceEpoch();
        Q_EMIT devicesChanged();
    }
    return answer;
}
