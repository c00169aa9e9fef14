#pragma once

#include <QString>

// Files and folders that hold a password or scans are for their owner alone.

// Makes `file` empty with mode 0600 when it is missing; true when it was made here.
bool createOwnerOnlyFile(const QString& file);
// Takes every permission of group and others off `file`; true when there were any to take.
// Throws std::system_error when the mode cannot be read or changed.
bool tightenToOwner(const QString& file);
// Makes `folder` and its missing parents with mode 0700; folders that exist stay as they are.
// Throws std::system_error when one cannot be made.
void createOwnerOnlyFolders(const QString& folder);
// No core dump of this process from now on: it holds a password in memory.
void disableCoreDumps();
