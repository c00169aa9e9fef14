#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class TBookchk;

// Drives the check window as the librarian does, for window tests.

// A check window on DM's check-list file, shown and activated.
std::unique_ptr<TBookchk> openCheckWindow();
// Types `typed` into the scan field like a keyboard-wedge reader (one key event per
// character, non-ASCII included), then Enter.
void typeScan(TBookchk& window, const QString& typed);
// "SNo:Book_ID" of every row of chkTBL in `file`, in SNo order, read straight from the file;
// "-" stands for an empty Book_ID.
QStringList storedCheckList(const QString& file);
