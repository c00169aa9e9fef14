// The data module's catalogue lookups: each public operation hands over to the service that
// does the work. The services are made on first use with what they need from the module.
// The module declares these operations for host programs; they are defined here, above the
// services they call, so that the data layer itself never includes a catalogue service.
#include "data/TDM.h"

#include "data/AppSettings.h"
#include "ksno/LocalMarcService.h"
#include "lookup/BookDataStore.h"
#include "lookup/BookstoreService.h"
#include "lookup/MarcWebService.h"
#include "lookup/NdlService.h"

struct TDM::Lookups {
    explicit Lookups(TDM& dm)
        : store(dm.BOOK, dm.Book2, dm), context{dm, store, dm.settings(),
                                                [&dm]() -> Http& { return dm.http(); }},
          ndl(context, {dm.NDLTB, dm.NDLMKQry, dm.FDConnectionHM}, dm.dataFolder()),
          marc(context, dm.IdHTTP1, dm.mkTB, dm.mkMKQry), bookstore(context),
          local(context, dm.BOOK) {}

    BookDataStore store;
    LookupContext context;
    NdlService ndl;
    MarcWebService marc;
    BookstoreService bookstore;
    LocalMarcService local;
};

void TDM::LookupsDeleter::operator()(Lookups* lookups) const {
    delete lookups;
}

TDM::Lookups& TDM::lookups() {
    if (!lookups_)
        lookups_.reset(new Lookups(*this));
    return *lookups_;
}

void TDM::NewMarc(const QString& aISBN, const QString& atoken, const QString& ksno,
                  const QString& TBL) {
    lookups().marc.NewMarc(aISBN, atoken, ksno, TBL);
}

void TDM::NewMarc2(const QString& title, const QString& creator, const QString& publisher) {
    lookups().marc.NewMarc2(title, creator, publisher);
}

void TDM::MARC(const QString& aISBN) {
    lookups().local.MARC(aISBN);
}

void TDM::NDLN(const QString& aISBN, const QString& atoken, const QString& TBL) {
    lookups().ndl.NDLN(aISBN, atoken, TBL);
}

void TDM::NDLN2(const QString& title, const QString& creator, const QString& publisher) {
    lookups().ndl.NDLN2(title, creator, publisher);
}

void TDM::NDLNA(QString& Mstr) {
    lookups().ndl.NDLNA(Mstr);
}

void TDM::NDLNB(const QString& akey, const QString& aISBN, const QString& TBL) {
    lookups().ndl.NDLNB(akey, aISBN, TBL);
}

void TDM::rakuten(const QString& aISBN, const QString& TBL) {
    lookups().bookstore.rakuten(aISBN, TBL);
}

void TDM::SetBookData(const QString& TBL) {
    lookups().store.SetBookData(TBL);
}

namespace {

// A title search's hit list: dropped and made again before each search. `table` as the drop
// names it, `created` as the create names it (SQLite does not mind the case).
QStringList workTableScript(const char* table, const char* created, bool withMemo) {
    QStringList lines{u"Drop Table if exists " + QString::fromLatin1(table) + u';',
                      u"Create Table " + QString::fromLatin1(created) + u'('};
    for (const char* column : {"syomei", "cyosya", "publisher", "URL", "ISBN", "token"})
        lines << QString::fromLatin1(column) + u" Char(100),";
    lines << QStringLiteral("publicDate,");
    if (withMemo)
        lines << QStringLiteral("memo TEXT,  /* 追加 */");
    lines << QStringLiteral("ksno Char(20)") << QStringLiteral(");") << QStringLiteral(" ");
    return lines;
}

} // namespace

void TDM::declareWorkTables() {
    NDLMKQry.setSqlLines(workTableScript("wk", "wk", true));
    mkMKQry.setSqlLines(workTableScript("wk_mk", "wk_MK", false));
}
