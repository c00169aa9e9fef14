#include "platform/Http.h"

// Placeholder until the libcurl client lands: every request fails.
namespace {
class NoHttp final : public Http {
public:
    HttpResponse get(const QString&, const HttpHeaders&) override { return fail(); }
    HttpResponse postForm(const QString&, const QByteArray&, const HttpHeaders&) override { return fail(); }
    HttpResponse head(const QString&) override { return fail(); }
    bool downloadToFile(const QString&, const QString&) override { return false; }

private:
    static HttpResponse fail() {
        HttpResponse r;
        r.error = QStringLiteral("HTTP is not available");
        return r;
    }
};
} // namespace

std::unique_ptr<Http> makeCurlHttp() {
    return std::make_unique<NoHttp>();
}

Http& defaultHttp() {
    static std::unique_ptr<Http> http = makeCurlHttp();
    return *http;
}
