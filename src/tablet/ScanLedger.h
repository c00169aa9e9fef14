#pragma once

#include "tablet/TabletScan.h"

#include <QByteArray>
#include <map>
#include <optional>

// Which tablet scans the check list holds already, by (device, sequence number), so that a
// scan sent again after a lost answer is answered without being stored twice. A tablet sends
// its scans strictly in order, one at a time, so one mark per device is enough: a number at
// or below the device's mark was recorded (as the shared list's chkSent does per session).
//
// Kept in memory while the tablet service runs; the check list's own companion table may take
// this over, so the service asks through this interface only.
class ScanLedger {
public:
    virtual ~ScanLedger() = default;
    // The answer to give again when `scan` was recorded before: the very answer for the last
    // one, a bare "recorded" for an earlier one.
    virtual std::optional<TabletAnswer> recorded(const TabletScan& scan) const = 0;
    // `scan` is now in the check list with this answer.
    virtual void keep(const TabletScan& scan, const TabletAnswer& answer) = 0;
};

class MemoryScanLedger final : public ScanLedger {
public:
    std::optional<TabletAnswer> recorded(const TabletScan& scan) const override;
    void keep(const TabletScan& scan, const TabletAnswer& answer) override;

private:
    std::map<QByteArray, TabletAnswer> last_; // per device, its last recorded scan
};
