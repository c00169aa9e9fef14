// The local MARC lookup over arbitrary answers of the search server: the title cuts (surrogate
// pairs kept whole), the authors split, the classification, the call number and the store.
// A stand-in server answering the input is registered in place of the real one.
//
// Input: UTF-16LE code units, split at U+0001 into the ISBN asked for and the answers g251a,
// g251b, g251d, g251f, g270b, g270d, g275a, g275b, g281a, g360c, g551a, g677a, g751a; an answer
// that is exactly U+0002 is Null.
#include "FuzzSupport.h"

#include "data/DbError.h"
#include "data/TDM.h"
#include "ksno/ksno_TLB.h"

#include <QStringList>
#include <memory>

namespace {

enum Answer { g251a, g251b, g251d, g251f, g270b, g270d, g275a, g275b, g281a, g360c, g551a, g677a,
              g751a, AnswerCount };

class CannedServer final : public _SearchMARC {
public:
    QVariant answers[AnswerCount];
    QVariant get(Answer a) const { return answers[a]; }

    void RecordsetMARC() override {}
    void CloseMARC() override {}
    void ConnectionMARC() override {}
    void setg010a(const QVariant&) override {}
    QVariant getg251a() override { return get(g251a); }
    QVariant getg251b() override { return get(g251b); }
    QVariant getg251d() override { return get(g251d); }
    QVariant getg251f() override { return get(g251f); }
    QVariant getg270b() override { return get(g270b); }
    QVariant getg270d() override { return get(g270d); }
    QVariant getg275a() override { return get(g275a); }
    QVariant getg275b() override { return get(g275b); }
    QVariant getg281a() override { return get(g281a); }
    QVariant getg360c() override { return get(g360c); }
    QVariant getg551a() override { return get(g551a); }
    QVariant getg677a() override { return get(g677a); }
    QVariant getg751a() override { return get(g751a); }
    void setConStrMDB(const QVariant&) override {}
    QVariant getRecordCountMARC() override { return 1; }
    qint32 getDLLERRNUMBER() override { return 0; }
    QString getDLLERRDESCRIPTION() override { return QString(); }
};

struct Setup {
    TDM& dm = fuzz::dataModule();
    std::shared_ptr<CannedServer> server = std::make_shared<CannedServer>();
    Setup() {
        dm.FDConnectionMain.setDatabase(fuzz::dataFolder() + QStringLiteral("local-lib.db3"));
        dm.FDConnectionMain.execute(QStringLiteral("PRAGMA synchronous=OFF"));
        dm.FDConnectionMain.execute(fuzz::script(QStringLiteral("library-schema.sql")));
        registerSearchMarcServer([s = server] { return s; });
        dm.BOOK.open();
    }
};

bool pairsWhole(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            return false;
    }
    return true;
}

// A cut of at most `limit` characters that does not part a surrogate pair of the answer (an
// answer with halves out of pairs has no pairs to keep).
void checkCut(const char* what, const QString& value, qsizetype limit, const QVariant& answer) {
    if (value.size() > limit)
        fuzz::fail(what, value);
    if (pairsWhole(answer.toString()) && !value.isEmpty() && value.back().isHighSurrogate())
        fuzz::fail(what, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    const QStringList parts = fuzz::utf16(data, size).split(QChar(1));
    for (int a = 0; a < AnswerCount; ++a) {
        const QString text = a + 1 < parts.size() ? parts[a + 1] : QString();
        setup.server->answers[a] = text == QChar(2) ? oleNull() : QVariant(text);
    }

    TDM& dm = setup.dm;
    dm.BookData = TBookData{};
    dm.BOOK.append();
    bool completed = false;
    try {
        dm.MARC(parts.value(0));
        completed = true;
    } catch (const DbError&) {
        // Null answers, an ISBN that is no number, values the record cannot take.
    }
    if (completed) {
        const auto& a = setup.server->answers;
        checkCut("series title", dm.BookData.syomei1, 60, a[g281a]);
        checkCut("title", dm.BookData.syomei2, 60, a[g251a]);
        checkCut("subtitle", dm.BookData.syomei3, 60, a[g251b]);
        for (const QString* author :
             {&dm.BookData.cyosya1, &dm.BookData.cyosya2, &dm.BookData.cyosya3, &dm.BookData.cyosya4})
            checkCut("author", *author, 30, a[g251f]);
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
