// The national library lookups over arbitrary answers, from the downloaded file on: reading the
// file (UTF-8, line breaks), NDLNA on the search answer, the record key, NDLNB on the full
// record and the store (NDLN), or the hit list (NDLN2). The HTTP client is replaced by one that
// writes the input to the download file, so no request leaves the process.
//
// Input: first byte: bit 0 the title search, bit 1 the search download fails, bit 2 the record
// download fails; the rest is the search answer, a NUL byte, and the full record.
#include "FuzzSupport.h"

#include "data/AppSettings.h"
#include "data/DbError.h"
#include "data/TDM.h"
#include "platform/Http.h"

#include <QFile>
#include <memory>

namespace {

class FileHttp final : public Http {
public:
    QByteArray search, record;
    bool searchFails = false, recordFails = false;

    HttpResponse get(const QString&, const HttpHeaders&) override { return failed(); }
    HttpResponse postForm(const QString&, const QByteArray&, const HttpHeaders&) override {
        return failed();
    }
    HttpResponse head(const QString&) override { return failed(); }
    bool downloadToFile(const QString& url, const QString& fileName) override {
        const bool isRecord = url.contains(QStringLiteral("/api/oaipmh"));
        if (isRecord ? recordFails : searchFails)
            return false;
        QFile f(fileName);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzz::fail("cannot write the download file", fileName);
        f.write(isRecord ? record : search);
        return true;
    }

private:
    static HttpResponse failed() {
        HttpResponse r;
        r.error = QStringLiteral("not served here");
        return r;
    }
};

struct Setup {
    TDM& dm = fuzz::dataModule();
    FileHttp* http = nullptr;
    Setup() {
        dm.FDConnectionMain.setDatabase(fuzz::dataFolder() + QStringLiteral("ndl-lib.db3"));
        dm.FDConnectionMain.execute(QStringLiteral("PRAGMA synchronous=OFF"));
        dm.FDConnectionMain.execute(fuzz::script(QStringLiteral("library-schema.sql")));
        dm.FDConnectionHM.execute(QStringLiteral("PRAGMA synchronous=OFF"));
        // The record key is looked for after this address; seeds carry it.
        dm.settings().setValue(AppSettings::NdlBaseUrl, QStringLiteral("http://127.0.0.1:9"));
        auto files = std::make_unique<FileHttp>();
        http = files.get();
        dm.setHttp(std::move(files));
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
    setup.http->searchFails = mode & 2;
    setup.http->recordFails = mode & 4;

    TDM& dm = setup.dm;
    dm.BookData = TBookData{};
    dm.NDLResponse.clear();
    try {
        if (mode & 1) {
            dm.NDLN2(QStringLiteral("こころ"), QString(), QString());
        } else {
            dm.BOOK.append();
            dm.NDLN(QStringLiteral("4003101014"), QString(), QStringLiteral("Book"));
        }
    } catch (const DbError&) {
        // A value the record's fields cannot take fails the store, as the family's lookups do.
    }
    if (dm.FDConnectionHM.inTransaction())
        fuzz::fail("the title search left its transaction open");
    if (dm.NDLTB.active())
        fuzz::fail("the title search left its list open");
    if (dm.BOOK.state() != Table::State::Browse)
        dm.BOOK.cancel();
    if (dm.BOOK.recordCount() > 0) {
        dm.BOOK.close();
        dm.FDConnectionMain.execute(QStringLiteral("delete from BOOK"));
        dm.BOOK.open();
    }
    return 0;
}
