#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One code a tablet read, as its page sent it: the device it came from and the device's own
// sequence number of the scan (1, 2, 3... in the order the tablet read them; a resend after a
// lost answer carries the same number).
struct TabletScan {
    QByteArray device; // 16 lower-case hex digits, made by the page once per tablet
    qint64 seq = 0;
    QString code; // the decoded text of the label, before the scan rule
};

// What the page is told of a scan: only once the check list holds it (stored, or queued for
// the shared list's server). Of the library it carries nothing beyond the scanned book's
// title, author and call number.
struct TabletAnswer {
    enum class Kind { Known, Unknown, NotChecked };

    bool recorded = false;
    bool queued = false;    // safe on this PC, on its way to the shared list's server
    bool duplicate = false; // a resend of a scan recorded before: nothing was stored again
    qint64 seq = 0;
    QString digits; // the number as the scan rule read it ("007")
    Kind kind = Kind::NotChecked;
    QString title, author, callNumber;
    bool isbn = false;      // the code is a book's ISBN barcode, not the library's label
    int scanNumber = 0;     // which scan of the number this is: above 1 for a repeat
    QStringList shelfNotes; // 「No.12　913-ア-3　配架違い：…」, from this tablet's own walk
    QString error;          // why it was not recorded (Japanese); the page sends it again
};
