#pragma once

#include "tablet/ScanLedger.h"
#include "tablet/TabletCertificate.h"
#include "tablet/TabletScan.h"
#include "tablet/TabletServer.h"
#include "tablet/TabletSessions.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class TabletDesk;

// The tablet service of one check window, on the window's thread: it starts and stops the
// server, takes the tablets' scans off the desk in the order they came and hands each to the
// check list, answering only once the list holds it. A resend of a scan the list holds already
// is answered from the ledger and stored nothing.
class TabletHub : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString listen = QStringLiteral("0.0.0.0");
        int port = 8443;
        TabletSessions::Limits limits;
    };
    // The check list as the hub reaches it: whether a scan may go in now (no call of the list
    // is under way further down the stack, such as an opening that waits for its server), and
    // the scan itself, through the list's scan rule, library check and store.
    struct Sink {
        std::function<bool()> ready;
        std::function<TabletAnswer(const TabletScan&)> scan;
    };
    struct DeviceRow {
        QByteArray id;
        int number = 0;
        QString agent;
        int scans = 0;         // recorded since the service started
        qint64 lastScanMs = 0; // since 1970, 0 for none yet
    };

    TabletHub(QString dataFolder, Settings settings, Sink sink, QObject* parent = nullptr);
    ~TabletHub() override;

    // Makes or reads the certificate and opens the port. Throws TabletError.
    void start();
    // Tablets are refused from now on; scans waiting are not recorded (the tablets keep them).
    void stop();
    bool running() const { return server_ && server_->running(); }

    // https://host:port/ as a tablet on the school's network reaches it.
    QString address() const;
    // The address with the pairing token, as the QR code holds it.
    QString pairingUrl() const;
    QByteArray pairingToken() const;
    QString fingerprint() const { return certificate_ ? certificate_->fingerprint() : QString(); }
    // Every address of this PC the server can be reached at.
    QStringList addresses() const;
    int port() const;
    std::vector<DeviceRow> devices() const;
    void drop(const QByteArray& device);
    void renewPairing();
    // True while a tablet's scan is being recorded, so the window's views can tell it from the
    // desk's own scans.
    bool scanning() const { return scanning_; }
    // The check list's own record of tablet scans may take the place of the one in memory.
    void setLedger(std::unique_ptr<ScanLedger> ledger);

Q_SIGNALS:
    // Paired, dropped, or a scan counted.
    void devicesChanged();
    // A new pairing token (after every pairing).
    void pairingChanged();

private:
    void drain();
    TabletAnswer answerFor(const TabletScan& scan);

    QString dataFolder_;
    Settings settings_;
    Sink sink_;
    std::optional<TabletCertificate> certificate_;
    std::shared_ptr<TabletSessions> sessions_;
    std::shared_ptr<TabletDesk> desk_;
    std::unique_ptr<TabletServer> server_;
    std::unique_ptr<ScanLedger> ledger_;
    struct Count {
        int scans = 0;
        qint64 lastMs = 0;
    };
    std::map<QByteArray, Count> counts_;
    QTimer retry_; // the list was busy: the scans waiting are tried again shortly
    bool draining_ = false;
    bool scanning_ = false;
};
