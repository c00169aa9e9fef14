#include "lookup/BookstoreService.h"

#include "data/AppSettings.h"
#include "data/LookupState.h"
#include "lookup/AnswerFile.h"
#include "lookup/AuthorSplit.h"
#include "lookup/BookDataStore.h"
#include "util/CompactJson.h"
#include "util/Download.h"
#include "util/Isbn.h"
#include "util/TextRoutines.h"

#include <QUrl>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString AnswerFile = u"$$RAKU"_s;

} // namespace

BookstoreService::BookstoreService(const LookupContext& context) : cx_(context) {}

void BookstoreService::rakuten(const QString& aISBN, const QString& TBL) {
    TBookData& b = cx_.state.BookData;
    b.ISBN = isbn::complete13(aISBN);

    const QString base = cx_.serviceBase(AppSettings::RakutenBaseUrl);
    // A text that is no ISBN goes out as it is, but percent-encoded, so that it stays one
    // query value; an ISBN-13 is digits and unchanged by that.
    const QString url = base + u"/services/api/BooksBook/Search/20170404?format=json&isbn="_s +
                        QString::fromLatin1(QUrl::toPercentEncoding(b.ISBN)) +
                        u"&booksGenreId=001&applicationId="_s +
                        cx_.settings.value(AppSettings::RakutenApplicationId);

    QString F;
    if (DownloadFile(url, AnswerFile)) {
        cx_.state.ClearBookData();
        // The key patterns are written for the compact form; an answer that is no JSON document
        // is searched as it came.
        F = ReadAnswerFile(AnswerFile);
        if (QString compact; CompactJson(F, compact))
            F = std::move(compact);
        F = CommaToSpace(F);
    } else if (cx_.state.QuietMode != 1) {
        cx_.ui().inform(u"A.楽天からの引当が出来ませんでした。"_s,
                        UserInteraction::Icon::Information);
        return;
    }

    // The authors are looked for after the reading of their names.
    QString W = F;
    b.key2 = JSONText(W, u"\"authorKana\":\""_s);
    SplitAuthors(JSONText(W, u"author\":\""_s), b);

    const std::pair<QString, QString*> cuts[] = {
        {u"\"subTitle\":\""_s, &b.syomei3},     {u"\"title\":\""_s, &b.syomei2},
        {u"\"itemCaption\":\""_s, &b.kenmei1},  {u"\"publisherName\":\""_s, &b.syuppansya},
        {u"\"salesDate\":\""_s, &b.syuppannen}, {u"\"itemUrl\":\""_s, &b.URL},
    };
    // Each value is the first of its key in the answer, that is, the first book's.
    const auto firstOf = [&](const QString& pattern) { return TagCursor(F).jsonText(pattern); };
    for (const auto& [pattern, field] : cuts)
        *field = firstOf(pattern);
    // The service writes "itemPrice"; "ItemPrice" is still read where an answer has it. The
    // first of either is the first book's.
    const QString lower = u"\"itemPrice\":"_s, upper = u"\"ItemPrice\":"_s;
    const qsizetype atLower = F.indexOf(lower), atUpper = F.indexOf(upper);
    const bool takeUpper = atUpper >= 0 && (atLower < 0 || atUpper < atLower);
    b.kakaku = firstOf(takeUpper ? upper : lower);

    b.volume.clear();
    if (!b.syomei2.isEmpty())
        cx_.store.SetBookData(TBL);
    else if (cx_.state.QuietMode != 1)
        cx_.ui().inform(u"B.楽天からの引当が出来ませんでした。"_s,
                        UserInteraction::Icon::Information);
}
