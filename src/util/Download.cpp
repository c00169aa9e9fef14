#include "util/Download.h"

#include "platform/Http.h"
#include "platform/WinPath.h"

bool DownloadFile(const QString& url, const QString& fileName) {
    try {
        return defaultHttp().downloadToFile(url, winpath::toLocal(fileName));
    } catch (...) {
        return false;
    }
}
