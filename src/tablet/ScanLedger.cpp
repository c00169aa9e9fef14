/*
 * Repeats are answered from one stored answer per device, which keep() replaces.
 */
#include "tablet/ScanLedger.h"

std::optional<TabletAnswer> MemoryScanLedger::recorded(const TabletScan& scan) const {
    const auto it = last_.find(scan.device);
    if (it == last_.end() || scan.seq > it->second.seq)
        return std::nullopt;
    // With the mark at 7, scan 7 gets its full answer, scan 5 only number and flags.
    TabletAnswer again;
    if (scan.seq == it->second.seq)
        again = it->second;
    again.recorded = true;
    again.seq = scan.seq;
    again.duplicate = true;
    return again;
}

void MemoryScanLedger::keep(const TabletScan& scan, const TabletAnswer& answer) {
    TabletAnswer& kept = last_[scan.device];
    kept = answer;
    kept.seq = scan.seq;
}
