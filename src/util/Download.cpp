/*
 * Fetches a URL into a file through an HTTP client, translating the file name first.
 */
#include "util/Download.h"

#include "platform/Http.h"
#include "platform/WinPath.h"

bool DownloadFile(const QString& url, const QString& fileName) {
    return DownloadFile(defaultHttp(), url, fileName);
}

bool DownloadFile(Http& http, const QString& url, const QString& fileName) {
    // The path translation is inside the try as well, so its exceptions also become false.
    try {
        return http.downloadToFile(url, winpath::toLocal(fileName));
    } catch (...) {
        return false;
    }
}
