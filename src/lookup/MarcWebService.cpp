#include "lookup/MarcWebService.h"

#include "data/AppSettings.h"
#include "data/HttpComponent.h"
#include "data/LookupState.h"
#include "data/Query.h"
#include "data/Table.h"
#include "lookup/AuthorSplit.h"
#include "lookup/BookDataStore.h"
#include "lookup/FieldText.h"
#include "platform/Http.h"
#include "util/CompactJson.h"
#include "util/TextRoutines.h"

#include <QStringDecoder>
#include <QUrl>

#include <exception>
#include <initializer_list>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

using Icon = UserInteraction::Icon;

const QString ConnectionFailed = u" ウエブサイトへの接続が出来ませんので処理を中断します。"_s;
const QString NotFound = u"日書連マークからの引当は出来ませんでした。"_s;

const QString ErrmsgKey = u"\"errmsg\":\""_s;
const QString TokenKey = u"\"token\":\""_s;
const QString RecordNoKey = u"\"TG001\":\""_s;

// The service host followed by `path`. Every form carries the account's password, so it goes
// over TLS: an "http://" host is taken as "https://" unless the service runs on this machine.
// Empty when no usable host is set.
QString serviceUrl(QString base, const QString& path) {
    if (base.isEmpty())
        return {};
    if (!base.contains(u"://"))
        base.prepend(u"https://"_s);
    const QUrl url(base);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http") {
        const QString host = url.host().toLower();
        if (host != u"127.0.0.1" && host != u"localhost" && host != u"::1")
            base = u"https"_s + base.mid(4);
    } else if (scheme != u"https") {
        return {};
    }
    return base + path;
}

// Form lines "key=value", each value encoded here; the client sends the body as it stands.
QByteArray formBody(std::initializer_list<std::pair<const char*, QString>> lines) {
    QStringList out;
    for (const auto& [key, value] : lines)
        out << QString::fromLatin1(key) + u'=' + URLEncodeText(value);
    return out.join(u'&').toUtf8();
}

// The charset parameter of a Content-Type value, empty when there is none.
QByteArray charsetOf(const QByteArray& contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts[i].trimmed();
        if (p.size() > 8 && p.left(8).compare("charset=", Qt::CaseInsensitive) == 0) {
            QByteArray name = p.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
                name = name.mid(1, name.size() - 2);
            return name;
        }
    }
    return {};
}

// Decodes an answer by the charset it declares. Without one (or with a name no decoder knows)
// the first of `fallbacks` that reads the bytes without an error wins, else the last one.
QString decodeAnswer(const HttpResponse& r, std::initializer_list<const char*> fallbacks) {
    const QByteArray declared = charsetOf(r.contentType);
    if (!declared.isEmpty()) {
        QStringDecoder decoder(declared.constData());
        if (decoder.isValid())
            return decoder.decode(r.body);
    }
    QString text;
    for (const char* name : fallbacks) {
        QStringDecoder decoder(name);
        text = decoder.decode(r.body);
        if (!decoder.hasError())
            break;
    }
    return text;
}

} // namespace

MarcWebService::MarcWebService(const LookupContext& context, HttpComponent& IdHTTP1, Table& mkTB,
                               Query& mkMKQry)
    : cx_(context), IdHTTP1_(IdHTTP1), mkTB_(mkTB), mkMKQry_(mkMKQry) {}

HttpResponse MarcWebService::postForm(const QString& path, const QByteArray& body) {
    IdHTTP1_.urlEncodeParams = false;
    HttpResponse failed;
    const QString url = serviceUrl(cx_.serviceBase(AppSettings::MarcBaseUrl), path);
    if (url.isEmpty()) {
        failed.error = u"no service host set"_s;
        return failed;
    }
    const HttpHeaders headers{{"Accept", IdHTTP1_.accept.toUtf8()},
                              {"User-Agent", IdHTTP1_.userAgent.toUtf8()}};
    try {
        return cx_.http().postForm(url, body, headers);
    } catch (const std::exception& e) {
        failed.error = QString::fromLocal8Bit(e.what());
        return failed;
    }
}

// Posts a search form and leaves the answer's compact text in W. On a failed request or an
// error text from the service the user is told and the result is false.
bool MarcWebService::search(const QByteArray& body, QString& W) {
    const HttpResponse r = postForm(u"/search/"_s, body);
    if (!r.ok() || !CompactJson(decodeAnswer(r, {"UTF-8"}), W)) {
        cx_.ui().inform(ConnectionFailed, Icon::Information, u"情報"_s);
        return false;
    }
    if (W.contains(ErrmsgKey)) {
        QString copy = W;
        cx_.ui().inform(JSONText(copy, ErrmsgKey));
        return false;
    }
    // Each request of the client stands alone, so there is no connection left to close.
    return true;
}

void MarcWebService::NewMarc(const QString& aISBN, const QString& atoken, const QString& ksno,
                             const QString& TBL) {
    TBookData& b = cx_.state.BookData;
    b.ISBN = aISBN;
    QString token = atoken;
    QString recordNo = ksno;
    if (atoken.isEmpty()) {
        if (b.ISBN.size() == 12)
            b.ISBN += u'1';
        QString W;
        if (!search(formBody({{"id", cx_.state.MarcUserID},
                              {"pw", cx_.state.MarcPassword},
                              {"isbn", b.ISBN}}),
                    W))
            return;
        token = JSONText(W, TokenKey);
        recordNo = JSONText(W, RecordNoKey);
    }

    const HttpResponse r = postForm(u"/book/"_s, formBody({{"id", cx_.state.MarcUserID},
                                                           {"pw", cx_.state.MarcPassword},
                                                           {"ksno", recordNo},
                                                           {"token", token}}));
    // A failed record request reads as an empty answer. Without a declared charset the record
    // is UTF-8 when it reads as such, else in the family's Windows code page (Japanese: 932).
    QString W;
    if (r.ok())
        CompactJson(decodeAnswer(r, {"UTF-8", "windows-31j"}), W);

    cx_.state.ClearBookData();
    QString authors;
    const std::pair<QString, QString*> cuts[] = {
        {u"\"TG251A\":\""_s, &b.syomei2},    {u"\"TG251B\":\""_s, &b.syomei3},
        {u"\"TG251F\":\""_s, &authors},      {u"\"TG251D\":\""_s, &b.volume},
        {u"\"TG270B\":\""_s, &b.syuppansya}, {u"\"TG270D\":\""_s, &b.syuppannen},
        {u"\"TG275A\":\""_s, &b.pageSuu},    {u"\"TG275B\":\""_s, &b.ookisa},
        {u"\"TG281A\":\""_s, &b.syomei1},    {u"\"TG360C\":\""_s, &b.kakaku},
        {u"\"TG377A\":\""_s, &b.kenmei1},    {u"\"TG551A\":\""_s, &b.key1},
        {u"\"TG677A\":\""_s, &b.NDC},        {u"\"TG751A\":\""_s, &b.key2},
    };
    for (const auto& [pattern, field] : cuts)
        *field = JSONText(W, pattern);
    SplitAuthors(authors, b);

    if (!b.syomei2.isEmpty())
        cx_.store.SetBookData(TBL);
    else
        cx_.ui().inform(NotFound);
}

void MarcWebService::NewMarc2(const QString& title, const QString& creator,
                              const QString& publisher) {
    QString W;
    if (!search(formBody({{"id", cx_.state.MarcUserID},
                          {"pw", cx_.state.MarcPassword},
                          {"title", title},
                          {"athor", creator},
                          {"publish", publisher}}),
                W))
        return;

    mkTB_.close();
    mkMKQry_.execSql();
    const std::pair<QString, QString> columns[] = {
        {TokenKey, u"token"_s},
        {RecordNoKey, u"ksno"_s},
        {u"\"TG010A\":\""_s, u"ISBN"_s},
        {u"\"TG251A\":\""_s, u"syomei"_s},
        {u"\"TG251F\":\""_s, u"cyosya"_s},
        {u"\"TG270B\":\""_s, u"publisher"_s},
        {u"\"TG270D\":\""_s, u"publicDate"_s},
    };
    // Hits are read in the order of the text; each is expected to carry all seven keys.
    while (W.contains(TokenKey)) {
        if (!mkTB_.active())
            mkTB_.open();
        mkTB_.append();
        for (const auto& [pattern, column] : columns)
            SetFittedText(mkTB_.fieldByName(column), JSONText(W, pattern));
        mkTB_.post();
    }
    mkTB_.close();
}
