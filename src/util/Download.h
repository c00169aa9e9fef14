#pragma once

#include <QString>

class Http;

// Downloads the resource at `url` into the file `fileName` (a Windows-style name is translated
// by the one path rule) with the program's HTTP client. True exactly when a successful (2xx)
// answer was written whole; any failure, an HTTP error status included, gives false and leaves
// what was at `fileName` before untouched.
bool DownloadFile(const QString& url, const QString& fileName);
// The same with the client `http`.
bool DownloadFile(Http& http, const QString& url, const QString& fileName);
