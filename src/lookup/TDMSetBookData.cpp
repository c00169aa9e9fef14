/*
 * Writes the shared BookData into the current record of one of two book tables and defines the
 * scripts for the title searches' work tables. Most fields are filled only where the record is
 * still empty, so existing entries win over catalogue data. From the class number it derives a
 * group of shelf fields, with letter marks translated to numbers first. Price, ISBN and class
 * number are also normalized in BookData itself, so a later call sees the changed values.
 */
#include "data/TDM.h"

#include "lookup/FieldText.h"
#include "util/TextRoutines.h"

namespace {

// "1,800円" becomes "1800", and with keepPoints "913.6" stays whole. Full-width digits are dropped,
// so text has to be converted before it comes here.
QString onlyAsciiDigits(const QString& text, bool keepPoints) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if ((c >= u'0' && c <= u'9') || (keepPoints && c == u'.'))
            out += c;
    return out;
}

// Text already in the record is never replaced, which also makes a repeated call harmless to it.
void fillIfEmpty(Table& t, const QString& field, const QString& value) {
    Field& f = t.fieldByName(field);
    if (f.asString().isEmpty())
        SetFittedText(f, value);
}

// Catalogues deliver a picture book or a foreign book as a letter instead of a class number;
// the family files them under 913 and 933 with their own class codes and call-number words.
struct ClassMark {
    QString number;
    int classCode;
    QString headWord;
};

// Only a text that is exactly the letter, in full or half width, is a mark; anything else gives
// null and is treated as a number. The result points to a static object and needs no release.
const ClassMark* classMarkOf(const QString& ndc) {
    static const ClassMark picture{QStringLiteral("913"), 11, QStringLiteral("絵本")};
    static const ClassMark foreign{QStringLiteral("933"), 12, QStringLiteral("洋書")};
    if (ndc == u"Ｅ" || ndc == u"E")
        return &picture;
    if (ndc == u"Ｙ" || ndc == u"Y")
        return &foreign;
    return nullptr;
}

} // namespace

// An unknown table name returns before BookData or a table is touched.
void TDM::SetBookData(const QString& TBL) {
    Table* target = nullptr;
    if (TBL == u"Book")
        target = &BOOK;
    else if (TBL == u"Book2")
        target = &Book2;
    else
        return;
    Table& t = *target;
    const bool book2 = target == &Book2;
    TBookData& b = BookData;

    b.kakaku = onlyAsciiDigits(b.kakaku, false);

    // Opens the current record for editing; the changes below take effect with the post at the
    // end, so the caller must have placed the table on the right record.
    t.edit();

    fillIfEmpty(t, QStringLiteral("syomei1"), b.syomei1);
    fillIfEmpty(t, QStringLiteral("syomei2"), b.syomei2);
    fillIfEmpty(t, QStringLiteral("syomei3"), b.syomei3);
    fillIfEmpty(t, QStringLiteral("key1"), ToHalfWidth(b.key1));
    fillIfEmpty(t, QStringLiteral("key2"), ToHalfWidth(b.key2));
    fillIfEmpty(t, QStringLiteral("cyosya1"), b.cyosya1);
    fillIfEmpty(t, QStringLiteral("cyosya2"), b.cyosya2);
    fillIfEmpty(t, QStringLiteral("cyosya3"), b.cyosya3);
    fillIfEmpty(t, QStringLiteral("cyosya4"), b.cyosya4);
    fillIfEmpty(t, QStringLiteral("syuppansya"), b.syuppansya);
    fillIfEmpty(t, QStringLiteral("syuppannen"), ToHalfWidth(b.syuppannen));
    fillIfEmpty(t, QStringLiteral("ookisa"), ToHalfWidth(b.ookisa));
    fillIfEmpty(t, QStringLiteral("pageSuu"), ToHalfWidth(b.pageSuu));
    fillIfEmpty(t, QStringLiteral("kakaku"), ToHalfWidth(b.kakaku));
    fillIfEmpty(t, QStringLiteral("kenmei1"), b.kenmei1);
    fillIfEmpty(t, QStringLiteral("URL"), b.URL);

    if (b.ISBN.size() == 10)
        b.ISBN = QStringLiteral("978") + b.ISBN;
    // Unlike the fields above, the ISBN is written even if the record already has one; its column
    // is named differently in the two tables.
    SetFittedText(t.fieldByName(book2 ? QStringLiteral("ISBN2") : QStringLiteral("ISBN")),
                  b.ISBN.left(ISBNLen));

    // A class mark stays in BookData as it came, so that a second call (Book, then Book2) sees
    // it again and stores the same values; only a number is reduced in place.
    const ClassMark* mark = classMarkOf(b.NDC);
    if (!mark)
        b.NDC = onlyAsciiDigits(b.NDC, true);
    const QString ndc = mark ? mark->number : b.NDC;

    // A filled NDC_ID keeps the whole group below unchanged: class, class code and call number
    // belong together. The test for empty also protects the access to the first character.
    if (!ndc.isEmpty() && t.fieldByName(QStringLiteral("NDC_ID")).asString().isEmpty()) {
        const QChar classChar = ndc.at(0);
        const QString head = mark ? mark->headWord : ndc.left(3);
        // "913.6" gives NDC_ID "910", class code 9 and a call number starting with "913"; the mark
        // "E" also gives "910", but code 11 and the head word. The code stays 0 if the number
        // starts with a point.
        int classCode = 0;
        if (mark)
            classCode = mark->classCode;
        else if (classChar.isDigit())
            classCode = classChar.digitValue();

        t.fieldByName(QStringLiteral("NDC_ID")).setAsString(ndc.left(2) + u'0');
        t.fieldByName(book2 ? QStringLiteral("yobi1") : QStringLiteral("yobi1_ID"))
            .setValue(classCode);
        SetFittedText(t.fieldByName(QStringLiteral("seikyu")),
                      head + u'-' + FirstCharacter(b.key2) + u'-' + b.volume);
    }

    // Keeps the full number, such as "913.6", because NDC_ID holds only its first two digits and a
    // zero.
    fillIfEmpty(t, QStringLiteral("biko"), ndc);

    t.post();
}

// Only sets the scripts; they run when NDLN2 and NewMarc2 execute their queries. The Char(100)
// columns of wk must match WkTextWidth, to which NDLN2 cuts its texts.
void TDM::declareWorkTables() {
    // Each title search drops and re-creates its hit list before it asks the service.
    NDLMKQry.setSqlLines({
        QStringLiteral("Drop Table if exists wk;"),
        QStringLiteral("Create Table wk("),
        QStringLiteral("syomei Char(100),"),
        QStringLiteral("cyosya Char(100),"),
        QStringLiteral("publisher Char(100),"),
        QStringLiteral("URL Char(100),"),
        QStringLiteral("ISBN Char(100),"),
        QStringLiteral("token Char(100),"),
        QStringLiteral("publicDate,"),
        QStringLiteral("memo TEXT,  /* 追加 */"),
        QStringLiteral("ksno Char(20)"),
        QStringLiteral(");"),
        QStringLiteral(" "),
    });
    // Holds no raw hit: token and ksno are the values NewMarc takes to fetch a chosen book without
    // searching again.
    mkMKQry.setSqlLines({
        QStringLiteral("Drop Table if exists wk_mk;"),
        QStringLiteral("Create Table wk_MK("),
        QStringLiteral("syomei Char(100),"),
        QStringLiteral("cyosya Char(100),"),
        QStringLiteral("publisher Char(100),"),
        QStringLiteral("URL Char(100),"),
        QStringLiteral("ISBN Char(100),"),
        QStringLiteral("token Char(100),"),
        QStringLiteral("publicDate,"),
        QStringLiteral("ksno Char(20)"),
        QStringLiteral(");"),
        QStringLiteral(" "),
    });
}
