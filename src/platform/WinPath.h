#pragma once

#include <QString>

// The family writes file names the Windows way: backslashes, drive letters, UNC shares, and
// no regard to case ("VelNdata.db3" and "VelNData.db3" are one file). All translation to
// Linux paths happens here, by one rule:
//
//   - every backslash becomes "/";
//   - "X:\rest" becomes <windows root>/drive_x/rest (drive letter in lower case);
//   - "\\server\share\rest" becomes <windows root>/unc/server/share/rest;
//   - any other name is used as it stands (so Linux absolute paths work too);
//   - a name whose exact spelling does not exist is matched, component by component, against
//     existing files and folders without regard to case.
//
// The windows root is the data folder; the data module sets it when it is created.
namespace winpath {

void setWindowsRoot(const QString& root);
QString windowsRoot();

// The Linux spelling of `name`, without looking at the disk.
QString toLocal(const QString& name);
// toLocal(), then existing components found without regard to case.
QString resolve(const QString& name);
// The local folder that stands for a drive root or UNC share in `name`, or empty when `name`
// has neither. Such a root can never be "created" by the family's routines.
QString mountRootOf(const QString& name);

} // namespace winpath
