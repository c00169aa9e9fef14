#include "ksno/LocalMarcService.h"

#include "data/DbError.h"
#include "data/LookupState.h"
#include "data/Table.h"
#include "ksno/ksno_TLB.h"
#include "lookup/BookDataStore.h"
#include "lookup/FieldText.h"
#include "util/Isbn.h"
#include "util/TextRoutines.h"

#include <QLocale>
#include <QStringList>
#include <cmath>
#include <limits>

namespace {

const QString& marcDatabase() {
    static const QString name = QStringLiteral("C:\\jbox\\ksno.mdb");
    return name;
}

QString connectionMessage() {
    return QStringLiteral(
               "日書連MARCのデータに接続できません。原因は次のようなことが考えられます。") +
           QStringLiteral("\r\n") +
           QStringLiteral("　①　司書ツールがインストールされていますか。") +
           QStringLiteral("\r\n") +
           QStringLiteral("　②　司書ツールのバージョンが2006年以前の場合は別紙説明書のような操作を"
                          "行ってください。");
}

bool endsOnHighSurrogate(const QString& s) {
    return !s.isEmpty() && s.back().isHighSurrogate();
}

// Titles are stored in fields of 60 characters; a cut never splits a surrogate pair.
QString cutTitle(const QString& text) {
    return CutToWidth(text, 60);
}

// Names separated by "//", each cut into pieces of at most 30 characters (the width of the
// author fields).
QStringList splitAuthors(QString text) {
    const QString separator = QStringLiteral("//");
    QStringList pieces;
    while (!text.isEmpty()) {
        if (text.startsWith(separator)) {
            text.remove(0, 2);
            continue;
        }
        const qsizetype p = text.indexOf(separator) + 1; // 1-based, 0 when there is none
        QString piece;
        if (p > 0 && p <= 30)
            piece = text.left(p - 1);
        else if (text.size() <= 30)
            piece = text;
        else
            piece = text.left(30);
        if (endsOnHighSurrogate(piece))
            piece.chop(1);
        if (piece.isEmpty()) {
            // A lone first half of a surrogate pair: drop it, so every pass makes progress.
            text.remove(0, 1);
            continue;
        }
        text.remove(0, piece.size());
        pieces << piece;
    }
    return pieces;
}

// The ISBN-10 check character over nine digits.
QChar isbn10CheckCharacter(const QString& nine) {
    int sum = 0;
    for (qsizetype i = 0; i < nine.size(); ++i) {
        const QChar c = nine[i];
        if (c < u'0' || c > u'9')
            throw ConvertError(QStringLiteral("'%1' は有効な整数値ではありません。").arg(c));
        sum += (c.unicode() - u'0') * int(10 - i);
    }
    const int r = 11 - sum % 11;
    if (r < 10)
        return QChar(u'0' + r);
    return r == 10 ? QChar(u'X') : QChar(u'0');
}

struct Classification {
    QString headWord; // 絵本, 洋書 or empty
    double number = 0;
    int ndcKey = 0;
};

Classification readClassification(const QString& g677a) {
    Classification c;
    QString text = g677a;
    if (text == u"E") {
        c.headWord = QStringLiteral("絵本");
        text = QStringLiteral("913");
    } else if (text == u"Y") {
        c.headWord = QStringLiteral("洋書");
        text = QStringLiteral("933");
    }
    text = AsciiDigits(text, true);
    if (text.isEmpty())
        return c;
    bool ok = false;
    // The catalogue writes the point as decimal separator whatever the user's locale.
    const double value = QLocale::c().toDouble(text, &ok);
    // Numbers beyond the integer range are no classification either.
    if (ok && value < double(std::numeric_limits<int>::max())) {
        c.number = value;
        c.ndcKey = int(std::trunc(value / 10)) * 10;
    } else {
        c.number = 990;
        c.ndcKey = 990;
    }
    return c;
}

} // namespace

LocalMarcService::LocalMarcService(const LookupContext& context, Table& BOOK)
    : cx_(context), BOOK_(BOOK) {}

void LocalMarcService::fillBook(TSearchMARC& SM, const QString& isbn13) {
    const Classification cls = readClassification(oleText(SM.getg677a()));
    const QStringList authors = splitAuthors(oleText(SM.getg251f()));
    auto author = [&](int i) { return i < authors.size() ? authors[i] : QString(); };

    Table& book = BOOK_;
    TBookData& b = cx_.state.BookData;
    book.edit();

    b.syomei1 = cutTitle(oleText(SM.getg281a()));
    b.syomei2 = cutTitle(oleText(SM.getg251a()));
    const QString subtitle = cutTitle(oleText(SM.getg251b()));
    book.fieldByName(QStringLiteral("syomei3")).setAsString(subtitle);
    b.syomei3 = subtitle;

    b.key1 = oleText(SM.getg551a());
    b.key2 = oleText(SM.getg751a());
    b.cyosya1 = author(0);
    b.cyosya2 = author(1);
    b.cyosya3 = author(2);
    b.cyosya4 = author(3);
    b.syuppansya = oleText(SM.getg270b());
    b.syuppannen = oleText(SM.getg270d());
    b.ookisa = oleText(SM.getg275b());
    b.pageSuu = oleText(SM.getg275a());
    b.kakaku = oleText(SM.getg360c());

    const int classWhole = int(std::trunc(cls.number));
    const QString classText = QString::number(classWhole);
    const QString head = cls.headWord.isEmpty()
                             ? QStringLiteral("%1").arg(classWhole, 3, 10, QChar(u'0'))
                             : cls.headWord;
    const QString authorMark = FirstCharacter(oleText(SM.getg751a()));
    const QString volume = oleText(SM.getg251d());
    SetFittedText(book.fieldByName(QStringLiteral("seikyu")),
                  head + u'-' + authorMark + u'-' + volume);
    SetFittedText(book.fieldByName(QStringLiteral("biko")), classText);

    book.fieldByName(QStringLiteral("NDC_ID")).setValue(cls.ndcKey);
    int classCode = cls.ndcKey / 100;
    if (cls.headWord == u"絵本")
        classCode = 11;
    else if (cls.headWord == u"洋書")
        classCode = 12;
    book.fieldByName(QStringLiteral("yobi1_ID")).setValue(classCode);

    Field& place = book.fieldByName(QStringLiteral("HKN_ID"));
    if (place.asString().isEmpty())
        place.setValue(1);

    // SetBookData stores a 10-character ISBN under the prefix 978. A book of the 979 range has
    // no ISBN-10, and that would store another book's number: it keeps its ISBN-13.
    if (isbn13.size() == 13 && isbn13.startsWith(u"979"))
        b.ISBN = isbn13;

    cx_.store.SetBookData(QStringLiteral("Book"));
}

void LocalMarcService::MARC(const QString& aISBN) {
    TBookData& b = cx_.state.BookData;
    b.ISBN = isbn::complete13(aISBN);
    const QString isbn13 = b.ISBN;
    b.kenmei1.clear();
    b.URL.clear();

    // The proxy is freed on every way out, which disconnects the server.
    TSearchMARC SM;
    try {
        SM.setConStrMDB(QVariant(marcDatabase()));
        SM.ConnectionMARC();
    } catch (const std::exception&) {
        cx_.ui().inform(connectionMessage());
        return;
    }

    // The ISBN-13 without its prefix and check digit.
    b.ISBN = b.ISBN.mid(3, 9);
    if (b.ISBN.size() != 9)
        return;
    b.ISBN += isbn10CheckCharacter(b.ISBN);

    SM.setg010a(QVariant(b.ISBN));
    SM.RecordsetMARC();
    if (SM.getDLLERRNUMBER() != 0) {
        cx_.ui().inform(QStringLiteral("検索中にエラーが発生しました。") + QStringLiteral("\r\n") +
                        SM.getDLLERRDESCRIPTION());
    } else {
        bool ok = false;
        const double count = SM.getRecordCountMARC().toDouble(&ok);
        if (!ok || count != 1)
            cx_.ui().inform(QStringLiteral("該当する図書がありませんでした。"));
        else
            fillBook(SM, isbn13);
    }
    SM.CloseMARC();
}
