#pragma once

#include <QString>
#include <cstdio>

// bookcheck --publish-library: the library file of the data folder to the server that HM.db3
// names, for an administrator's script. Progress goes to `out`, errors to the standard error;
// the exit code is 0 when the server has the new library, 1 when it could not be sent (the
// server's copy then stays as it was).
int PublishLibraryCommand(const QString& dataFolder, std::FILE* out);
