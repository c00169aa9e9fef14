// The answers of the MARC web service as NewMarc and NewMarc2 take them: decoding by the
// declared charset, the check and compact rewriting of the JSON text, the cuts, the authors
// split and the storing of the record (or of the hit list). The HTTP client is replaced by one
// that hands back the input, so no request leaves the process.
//
// Input: first byte: bit 0 the title search (NewMarc2) instead of the ISBN lookup, bit 1 a
// token given (no search), bits 2-4 the content type of the answers; the rest is the search
// answer, a NUL byte, and the record answer.
#include "FuzzSupport.h"

#include "data/AppSettings.h"
#include "data/DbError.h"
#include "data/TDM.h"
#include "platform/Http.h"

#include <memory>

namespace {

const QByteArray ContentTypes[] = {
    "application/json",
    "application/json; charset=utf-8",
    "application/json;charset=Shift_JIS",
    "text/plain; charset=\"windows-31j\"",
    "application/json; charset=UTF-16LE",
    "application/json; charset=x-no-such-charset",
    "application/json; charset=",
    "",
};

class CannedHttp final : public Http {
public:
    QByteArray search, record, contentType;
    HttpResponse get(const QString&, const HttpHeaders&) override { return failed(); }
    HttpResponse postForm(const QString& url, const QByteArray&, const HttpHeaders&) override {
        HttpResponse r;
        r.status = 200;
        r.contentType = contentType;
        r.body = url.endsWith(QStringLiteral("/search/")) ? search : record;
        return r;
    }
    HttpResponse head(const QString&) override { return failed(); }
    bool downloadToFile(const QString&, const QString&) override { return false; }

private:
    static HttpResponse failed() {
        HttpResponse r;
        r.error = QStringLiteral("not served here");
        return r;
    }
};

struct Setup {
    TDM& dm = fuzz::dataModule();
    CannedHttp* http = nullptr;
    Setup() {
        const QString lib = fuzz::dataFolder() + QStringLiteral("marc-lib.db3");
        dm.FDConnectionMain.setDatabase(lib);
        dm.FDConnectionMain.execute(QStringLiteral("PRAGMA synchronous=OFF"));
        dm.FDConnectionMain.execute(fuzz::script(QStringLiteral("library-schema.sql")));
        dm.FDConnectionHM.execute(QStringLiteral("PRAGMA synchronous=OFF"));
        dm.settings().setValue(AppSettings::MarcBaseUrl, QStringLiteral("http://127.0.0.1:9"));
        auto canned = std::make_unique<CannedHttp>();
        http = canned.get();
        dm.setHttp(std::move(canned));
        dm.BOOK.open();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype nul = rest.indexOf('\0');
    setup.http->search = nul < 0 ? rest : rest.left(nul);
    setup.http->record = nul < 0 ? QByteArray() : rest.mid(nul + 1);
    setup.http->contentType = ContentTypes[(mode >> 2) & 7];

    TDM& dm = setup.dm;
    dm.BookData = TBookData{};
    try {
        if (mode & 1) {
            dm.NewMarc2(QStringLiteral("こころ"), QString(), QString());
        } else {
            dm.BOOK.append();
            dm.NewMarc(QStringLiteral("978410101001"), (mode & 2) ? QStringLiteral("t") : QString(),
                       QStringLiteral("K1"), QStringLiteral("Book"));
        }
    } catch (const DbError&) {
        // A value the record's fields cannot take fails the store, as the family's lookups do.
    }
    if (dm.BOOK.state() != Table::State::Browse)
        dm.BOOK.cancel();
    if (dm.BOOK.recordCount() > 0) {
        dm.BOOK.close();
        dm.FDConnectionMain.execute(QStringLiteral("delete from BOOK"));
        dm.BOOK.open();
    }
    return 0;
}
