#include "tablet/CheckListTablets.h"

#include "check/CheckList.h"

CheckListTablets::CheckListTablets(CheckList& list, const AppSettings& settings)
    : list_(list), settings_(settings) {}

bool CheckListTablets::ready() const {
    return !list_.busy();
}

TabletAnswer CheckListTablets::scan(const TabletScan& scan) {
    ScanOutcome outcome = list_.scan(scan.code);
    // The list's own walk is the desk's; this tablet's books out of place come from its own.
    outcome.shelfNotes.clear();
    walks_[scan.device].observe(outcome, settings_);

    TabletAnswer a;
    a.seq = scan.seq;
    a.recorded = outcome.recorded;
    a.queued = outcome.queued;
    a.digits = outcome.digits;
    a.isbn = outcome.isbn;
    a.scanNumber = outcome.scanNumber;
    a.shelfNotes = outcome.shelfNotes;
    switch (outcome.check) {
    case ScanOutcome::Check::Known:
        a.kind = TabletAnswer::Kind::Known;
        a.title = outcome.title;
        a.author = outcome.author;
        a.callNumber = outcome.callNumber;
        break;
    case ScanOutcome::Check::Unknown:
        a.kind = TabletAnswer::Kind::Unknown;
        break;
    case ScanOutcome::Check::NotChecked:
        a.kind = TabletAnswer::Kind::NotChecked;
        break;
    }
    // What went wrong is the PC's business (paths, servers): the window says it there.
    if (!outcome.recorded)
        a.error = QStringLiteral("PCで記録できませんでした。PCの画面を見てください。"
                                 "このコードはもう一度送ります。");
    return a;
}

TabletHub::Sink CheckListTablets::sink() {
    return {[this] { return ready(); }, [this](const TabletScan& s) { return scan(s); }};
}
