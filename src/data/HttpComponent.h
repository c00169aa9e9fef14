#pragma once

#include <QString>

// The HTTP client component's settings (the lookups of the MARC web service use them).
struct HttpComponent {
    bool handleRedirects = true;
    bool allowCookies = false;
    QString accept =
        QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    QString userAgent = QStringLiteral("Mozilla/3.0 (compatible; Indy Library)");
    bool urlEncodeParams = true; // the MARC lookups switch this off before each request
};
