/*
 * Looks books up by downloading XML answers to files and cutting fields out of the text with
 * cursors, without an XML parser. For an ISBN, NDLN has NDLNA refill the shared BookData from the
 * first hit, then NDLNB overlay it from the full record, before the store writes it. For a title
 * search, NDLN2 rebuilds the work table and adds a row per hit, with the raw hit in memo. NDLNA
 * has to run before NDLNB, since it clears BookData and supplies the title that NDLNB checks but
 * does not read itself.
 */
#include "lookup/NdlService.h"

#include "data/AppSettings.h"
#include "data/Connection.h"
#include "data/LookupState.h"
#include "data/Query.h"
#include "data/Table.h"
#include "lookup/AnswerFile.h"
#include "lookup/BookDataStore.h"
#include "platform/Http.h"
#include "util/Download.h"
#include "util/Isbn.h"
#include "util/TextRoutines.h"

#include <QUrl>

namespace {

const QString NdlaFile = QStringLiteral("$$NDLA");
const QString Ndl2File = QStringLiteral("$$NDL2");
const QString Ndl2bFile = QStringLiteral("$$NDL2B");

// Links in the answers are matched against the configured address, so a link with another scheme
// or host is not recognized as a book page.
QString bookPagePrefix(const QString& base) {
    return base + QStringLiteral("/books/");
}

QString lowerAscii(QString s) {
    for (QChar& c : s)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return s;
}

// Cuts only characters up to U+0020; an ideographic space (U+3000) at the start stays.
QString trimLeadingBlanks(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s.at(i).unicode() <= 0x20)
        ++i;
    return s.mid(i);
}

// Case-sensitive, so callers pass the text through lowerAscii first; "19cm" becomes "19".
void removeFirstCm(QString& s) {
    const qsizetype at = s.indexOf(QStringLiteral("cm"));
    if (at >= 0)
        s.remove(at, 2);
}

// An empty value means the full record lacks the field, and what the search answer gave is kept.
void replaceIfFound(QString& field, const QString& value) {
    if (!value.isEmpty())
        field = value;
}

// The text of the answer's first hit: from its first "<item>" up to the "</item>" after it (or
// to the end). A text without "<item>" (one hit as the hit list keeps it) is one hit whole. The
// record's fields are cut from this only, so that a field the first hit lacks is never taken
// from another book.
QStringView firstHit(QStringView answer) {
    const QStringView open = u"<item>";
    const qsizetype start = answer.indexOf(open);
    if (start < 0)
        return answer;
    // The result is a view into the caller's text and is valid only while that text stays
    // unchanged.
    const QStringView hit = answer.mid(start + open.size());
    const qsizetype end = hit.indexOf(u"</item>");
    return end < 0 ? hit : hit.left(end);
}

// The hit list's text columns are Char(100).
constexpr qsizetype WkTextWidth = 100;

// Where a class number may stand: between a start and an end marker.
struct Cut {
    QStringView start, end;
};

// The first class number found, the places tried in order from where `c` stands.
QString firstCut(TagCursor& c, std::initializer_list<Cut> cuts) {
    // An element that is present but empty counts as not found, and the next pair is tried.
    for (const Cut& cut : cuts)
        if (QString text = c.tagTextUntil(cut.start, cut.end); !text.isEmpty())
            return text;
    return {};
}

} // namespace

// The context and the work tables are copied as sets of references, so the objects behind them
// must outlive the service.
NdlService::NdlService(const LookupContext& context, const NdlWorkTables& work,
                       const QString& dataFolder)
    : cx_(context), work_(work), dataFolder_(dataFolder) {}

QString NdlService::baseUrl() const {
    return cx_.serviceBase(AppSettings::NdlBaseUrl);
}

void NdlService::informUser(const char* text) const {
    cx_.ui().inform(QString::fromUtf8(text), UserInteraction::Icon::Information);
}

// A book whose record is found reaches the store twice, once from NDLNB and once at the end here;
// if the record can't be downloaded, the search answer's data alone is stored.
void NdlService::NDLN(const QString& aISBN, const QString& atoken, const QString& TBL) {
    Q_UNUSED(atoken);
    cx_.state.BookData.ISBN = isbn::complete13(aISBN);
    const QString base = baseUrl();
    // Percent-encoded, so that a text that is no ISBN stays one query value; an ISBN-13 is
    // digits and unchanged by that.
    const QString url = base + QStringLiteral("/api/opensearch?isbn=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(cx_.state.BookData.ISBN));
    // On failure BookData keeps its earlier values except for the ISBN set above, and nothing is
    // stored.
    if (!DownloadFile(cx_.http(), url, NdlaFile)) {
        if (cx_.state.QuietMode != 1)
            informUser("A.国会図書館からの引当が出来ませんでした。");
        return;
    }
    cx_.state.NDLResponse = ReadAnswerFile(NdlaFile);
    NDLNA(cx_.state.NDLResponse);

    const QString prefix = bookPagePrefix(base);
    const QStringView hit = firstHit(cx_.state.NDLResponse);
    if (hit.contains(prefix)) {
        // The key is what follows "/books/" in the link. It is cut into a string of its own
        // because NDLNB clears NDLResponse, the text `hit` points into; `hit` must not be used
        // after that call.
        const QString bookKey = TagCursor(hit).tagTextUntil(prefix, u"</link>");
        NDLNB(bookKey, cx_.state.BookData.ISBN, TBL);
    }
    // NDLNA has already put the volume into syomei3, so the field itself goes to the store empty.
    cx_.state.BookData.volume.clear();
    if (!cx_.state.BookData.syomei2.isEmpty() || !cx_.state.BookData.syomei1.isEmpty())
        cx_.store.SetBookData(TBL);
    else if (cx_.state.QuietMode != 1)
        informUser("国会図書館からの引当が出来ませんでした。");
}

// Empty search terms are left out of the query instead of being sent as empty parameters.
void NdlService::NDLN2(const QString& title, const QString& creator, const QString& publisher) {
    const QString base = baseUrl();
    QString query = QStringLiteral("/api/opensearch?");
    if (!title.isEmpty())
        query += QStringLiteral("&title=") + URLEncodeText(title);
    if (!creator.isEmpty())
        query += QStringLiteral("&creator=") + URLEncodeText(creator);
    if (!publisher.isEmpty())
        query += QStringLiteral("&publisher=") + URLEncodeText(publisher);
    // The count is set only for a title on its own; with an author or publisher the service's
    // default number of hits applies.
    if (!title.isEmpty() && creator.isEmpty() && publisher.isEmpty())
        query += QStringLiteral("&cnt=100");

    // The table is closed before the script drops and re-creates it. As this comes before the
    // download, a failed search leaves an empty list, not the hits of the previous one.
    work_.NDLTB.close();
    work_.NDLMKQry.execSql();

    const QString answerFile = dataFolder_ + Ndl2File;
    if (!DownloadFile(cx_.http(), base + query, answerFile)) {
        if (cx_.state.QuietMode != 1)
            informUser("国会図書館からの引当が出来ませんでした。");
        return;
    }
    const QString T = ReadAnswerFile(answerFile);
    // With the prefix as start marker, the URL column receives only the book's key, the same text
    // NDLN passes to NDLNB.
    const QString linkStart = QStringLiteral("<link>") + bookPagePrefix(base);

    // One transaction for the whole list: a long answer would otherwise cost a disk sync per
    // hit. Rows posted before a failure are kept, as they would be without it. Opening the table
    // and beginning the transaction are inside the block that undoes them: a failure there
    // leaves neither an open table nor a begun transaction behind.
    const bool ownTransaction = !work_.FDConnectionHM.inTransaction();
    // Set only once startTransaction has succeeded, so that neither the handler nor the end of the
    // method finishes a transaction the caller had begun.
    bool begun = false;
    try {
        work_.NDLTB.open();
        if (ownTransaction) {
            work_.FDConnectionHM.startTransaction();
            begun = true;
        }
        TagCursor items(T);
        // Each tagText call moves the cursor past the hit it returns, which is what ends the loop;
        // a hit without a title ends the list early.
        while (items.rest().contains(u"<item>")) {
            const QString I = items.tagText(u"<item>");
            if (!I.contains(u"<title>"))
                break;
            // One cursor walks through the hit, so the cuts below follow the order title, link,
            // author, publisher, ISBN; an element standing before the cursor's place would be
            // missed.
            TagCursor W(I);
            work_.NDLTB.append();
            // Entities are replaced before the cut, so the width counts real characters and no
            // entity is split at the limit.
            const auto put = [&](const char* column, const QString& value) {
                work_.NDLTB.fieldByName(QString::fromLatin1(column))
                    .setValue(CutToWidth(XmlUnescaped(value), WkTextWidth));
            };
            // The hit is kept raw, entities included and uncut, so that NDLNA can later read it
            // like a whole answer.
            work_.NDLTB.fieldByName(QStringLiteral("memo")).setValue(I);
            put("syomei", W.tagText(u"<title>"));
            const auto cutInto = [&](const char* column, QStringView start, QStringView end) {
                // A moved cursor tells a found element from a missing one: a found but empty
                // element is written as empty text, a missing one leaves its column unset.
                const qsizetype before = W.position();
                const QString value = W.tagTextUntil(start, end);
                if (W.position() != before)
                    put(column, value);
            };
            cutInto("URL", linkStart, u"</link>");
            cutInto("cyosya", u"<author>", u"</author>");
            cutInto("publisher", u"<dc:publisher>", u"</dc:publisher>");
            cutInto("ISBN", u"<dc:identifier xsi:type=\"dcndl:ISBN\">", u"</dc:identifier>");
            work_.NDLTB.post();
        }
    } catch (...) {
        // Drops the row still being filled; the rows already posted go on to the commit.
        if (work_.NDLTB.active())
            work_.NDLTB.cancel();
        work_.NDLTB.close();
        if (begun) {
            try {
                work_.FDConnectionHM.commit();
            } catch (const std::exception&) {
                work_.FDConnectionHM.rollback(); // the first failure is the one to report
            }
        }
        throw;
    }
    if (begun)
        work_.FDConnectionHM.commit();
    work_.NDLTB.close();
}

// Takes a whole answer or a single hit. BookData is cleared first, so nothing of an earlier book
// remains where this hit lacks a field.
void NdlService::NDLNA(QString& Mstr) {
    cx_.state.ClearBookData();
    TBookData& b = cx_.state.BookData;
    // Each call of `first` starts a new cursor at the beginning of the hit, so the order of the
    // elements doesn't matter for the fields read with it.
    const QStringView hit = firstHit(Mstr);
    // Every text is read as the XML says it, entities replaced, before any rule cuts it.
    const auto first = [&](QStringView tag) { return XmlUnescaped(TagCursor(hit).tagText(tag)); };

    b.syomei1 = first(u"<dcndl:seriesTitle>");
    {
        // Title and volume share a cursor, so the volume is looked for behind the title.
        TagCursor c(hit);
        const QString t = XmlUnescaped(c.tagText(u"<dc:title>"));
        const QString v = XmlUnescaped(c.tagText(u"<dcndl:volume>"));
        // Title "Sea: Tales" with volume "2" gives syomei2 "Sea" and syomei3 "Tales 2"; without a
        // colon syomei3 is the volume alone.
        const qsizetype colon = t.indexOf(u':');
        if (colon >= 0) {
            b.syomei2 = t.left(colon);
            b.syomei3 = trimLeadingBlanks(t.mid(colon + 1)) + u' ' + v;
        } else {
            b.syomei2 = t;
            b.syomei3 = v;
        }
    }
    b.key1 = first(u"<dcndl:titleTranscription>");
    {
        // The shared cursor yields the next creator at each call; a fifth one and later are
        // ignored.
        TagCursor c(hit);
        for (QString* f : {&b.cyosya1, &b.cyosya2, &b.cyosya3, &b.cyosya4})
            *f = XmlUnescaped(c.tagText(u"<dc:creator>"));
    }
    {
        TagCursor c(hit);
        QStringList readings;
        for (int i = 0; i < 4; ++i)
            readings << XmlUnescaped(c.tagText(u"<dcndl:creatorTranscription>"));
        b.key2 = readings.join(u' ');
    }
    b.syuppansya = first(u"<dc:publisher>");
    b.syuppannen = ToHalfWidth(first(u"<dcterms:issued>"));
    b.kakaku = ToHalfWidth(first(u"<dcndl:price>"));
    {
        TagCursor c(hit);
        // NDC10 is preferred to NDC9, NDC8 and plain NDC, whichever stands first in the hit.
        b.NDC =
            ToHalfWidth(firstCut(c, {{u"<dc:subject xsi:type=\"dcndl:NDC10\">", u"</dc:subject>"},
                                     {u"<dc:subject xsi:type=\"dcndl:NDC9\">", u"</dc:subject>"},
                                     {u"<dc:subject xsi:type=\"dcndl:NDC8\">", u"</dc:subject>"},
                                     {u"<dc:subject xsi:type=\"dcndl:NDC\">", u"</dc:subject>"}}));
    }
    {
        // Width is converted before case because lowerAscii changes ASCII letters only. "245p;
        // 19cm" has its semicolon at 4: pageSuu becomes "245p", and the text from 6 on, past
        // semicolon and blank, gives ookisa "19".
        const QString e = lowerAscii(ToHalfWidth(first(u"<dc:extent>")));
        const qsizetype semi = e.indexOf(u';');
        if (semi >= 0) {
            b.pageSuu = e.left(semi);
            QString rest = e.mid(semi + 2);
            removeFirstCm(rest);
            b.ookisa = rest;
        } else {
            b.pageSuu = e;
        }
    }
}

// Overlays BookData with the full record; fields the record lacks keep their values.
void NdlService::NDLNB(const QString& akey, const QString& aISBN, const QString& TBL) {
    const QString base = baseUrl();
    // The identifier needs the bare host name. QUrl finds one only if the configured address
    // includes its scheme.
    const QString url = base +
                        QStringLiteral("/api/oaipmh?verb=GetRecord&metadataPrefix=dcndl"
                                       "&identifier=oai:") +
                        QUrl(base).host() + u':' + akey;
    // Returns without a message, since NDLN goes on with the search answer's data.
    if (!DownloadFile(cx_.http(), url, Ndl2bFile))
        return;
    const QString R = CommaToSpace(ReadAnswerFile(Ndl2bFile));
    TBookData& b = cx_.state.BookData;
    const auto first = [&](QStringView tag) { return XmlUnescaped(TagCursor(R).tagText(tag)); };

    replaceIfFound(b.syomei1,
                   XmlUnescaped(TagCursor(R).innerTagText(u"<dcndl:seriesTitle>", u"<rdf:value>")));
    {
        TagCursor c(R);
        const QString c1 = XmlUnescaped(c.tagText(u"<dc:creator>"));
        // The four authors are replaced together or not at all, so names from the record never mix
        // with leftovers of the search answer.
        if (!c1.isEmpty()) {
            b.cyosya1 = c1;
            b.cyosya2 = XmlUnescaped(c.tagText(u"<dc:creator>"));
            b.cyosya3 = XmlUnescaped(c.tagText(u"<dc:creator>"));
            b.cyosya4 = XmlUnescaped(c.tagText(u"<dc:creator>"));
        }
    }
    {
        TagCursor c(R);
        const auto reading = [&] {
            // The blank before the creator tag is part of the marker, so only an element preceded
            // by a blank is taken.
            return XmlUnescaped(c.innerTagText(u" <dcterms:creator>", u"<dcndl:transcription>"));
        };
        const QString k1 = reading();
        if (!k1.isEmpty()) {
            QStringList readings{k1};
            for (int i = 0; i < 3; ++i)
                readings << reading();
            b.key2 = readings.join(u' ');
        }
    }
    replaceIfFound(b.syuppansya,
                   XmlUnescaped(TagCursor(R).innerTagText(u"<dcterms:publisher>", u"<foaf:name>")));
    replaceIfFound(b.syuppannen, first(u"<dcterms:date>"));
    // Converts the value whether it came from the record or was there before, as this method can
    // also be called without NDLNA.
    b.syuppannen = ToHalfWidth(b.syuppannen);
    replaceIfFound(b.kakaku, ToHalfWidth(first(u"<dcndl:price>")));
    b.kakaku = ToHalfWidth(b.kakaku);
    {
        QString e = lowerAscii(ToHalfWidth(first(u"<dcterms:extent>")));
        const qsizetype semi = e.indexOf(u';');
        // Unlike in NDLNA, an extent without a semicolon is taken as the size: "19cm" sets ookisa
        // to "19" and leaves pageSuu alone.
        if (semi >= 0) {
            replaceIfFound(b.pageSuu, e.left(semi));
            e.remove(0, semi + 2);
        }
        removeFirstCm(e);
        replaceIfFound(b.ookisa, e);
        b.pageSuu = ToHalfWidth(b.pageSuu);
        b.ookisa = ToHalfWidth(b.ookisa);
    }
    {
        TagCursor c(R);
        // Link forms come before text forms: a link ending in "/ndc10/913.6" gives "913.6", and
        // even a plain "/ndc/" link wins over an NDC10 text.
        replaceIfFound(b.NDC, firstCut(c, {
                                              {u"/ndc10/", u"\"/>"},
                                              {u"/ndc9/", u"\"/>"},
                                              {u"/ndc8/", u"\"/>"},
                                              {u"/ndc/", u"\"/>"},
                                              {u"NDC10\">", u"</"},
                                              {u"NDC9\">", u"</"},
                                              {u"NDC8\">", u"</"},
                                              {u"NDC\">", u"</"},
                                          }));
        b.NDC = ToHalfWidth(b.NDC);
    }
    if (b.kenmei1.isEmpty())
        b.kenmei1 = first(u"<dcterms:abstract>");

    // The title can only come from earlier data, normally NDLNA's; without it nothing is stored.
    if (b.syomei2.isEmpty()) {
        informUser("図書の引当が出来ませんでした。");
        return;
    }
    cx_.state.NDLResponse.clear();
    b.ISBN = isbn::complete13(aISBN);
    b.volume.clear();
    cx_.store.SetBookData(TBL);
}
