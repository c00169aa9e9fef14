#include "tablet/CheckListTablets.h"

#include "check/CheckList.h"

CheckListTablets::CheckListTablets(CheckList& list) : list_(list) {}

bool CheckListTablets::ready() const {
    // As for the desk's reader: a scan waits for the library, so it is checked against it.
    return !list_.busy() && !list_.libraryPending();
}

TabletAnswer CheckListTablets::scan(const TabletScan& scan) {
    // The tablet is a walker of its own: its books out of place come from its own scans, and
    // its rows name it as the reader that made them.
    const ScanOutcome outcome = list_.scan(scan.code, false, scan.device);

    TabletAnswer a;
    a.seq = scan.seq;
    a.recorded = outcome.recorded;
    a.queued = outcome.queued;
    a.digits = outcome.digits;
    a.isbn = outcome.isbn;
    a.scanNumber = outcome.scanNumber;
    for (const ShelfNote& note : outcome.shelfNotes) // each under the book it is about
        a.shelfNotes << note.line();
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
