#pragma once

#include "SampleDatabases.h" // storedCheckList, for the window tests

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
