#pragma once

#include "SampleDatabases.h" // storedCheckList, for the window tests

#include <QString>
#include <QStringList>
#include <memory>

class TBookchk;

// Drives the check window as the librarian does, for window tests.

class DataFolder;
class QtUserInteraction;
class RecordingSound;

// The library the check window reads (Varov/VelNdata.db3 of `folder`), with books 1..books.
void makeCheckLibrary(DataFolder& folder, int books);

// A window test on the desktop's own boxes: a data folder with a library of books 1..books,
// the Qt interaction (with its type-ahead of the reader's keys) installed, sounds recorded.
class DesktopCase {
public:
    explicit DesktopCase(int books = 10);
    ~DesktopCase();
    DataFolder& folder() { return *folder_; }
    RecordingSound& sound() { return *sound_; }
    QString checkFile() const;

private:
    std::unique_ptr<DataFolder> folder_;
    std::unique_ptr<QtUserInteraction> interaction_;
    std::unique_ptr<RecordingSound> sound_;
};
// A check window on DM's check-list file, shown and activated.
std::unique_ptr<TBookchk> openCheckWindow();
// Types `typed` into the scan field like a keyboard-wedge reader (one key event per
// character, non-ASCII included), then Enter.
void typeScan(TBookchk& window, const QString& typed);
