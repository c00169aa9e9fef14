#pragma once

#include "tablet/TabletHub.h"
#include "tablet/TabletScan.h"

class CheckList;

// The tablets as readers of the check list: each scan goes through the list's scan rule,
// library check and store like a typed one, and each tablet walks the shelves on its own, so
// its notes of books out of place come from its own scans only.
class CheckListTablets {
public:
    explicit CheckListTablets(CheckList& list);

    // No call of the list is under way: a tablet's scan may go in now.
    bool ready() const;
    // One tablet scan into the list; the answer says what the desk would show. Not recorded
    // (a full disk, a list that is not open): the answer's error says why.
    TabletAnswer scan(const TabletScan& scan);
    // ready() and scan() for the hub.
    TabletHub::Sink sink();

private:
    CheckList& list_;
};
