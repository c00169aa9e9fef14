#include "lookup/BookDataStore.h"

#include "data/LookupState.h"
#include "data/Table.h"
#include "lookup/FieldText.h"
#include "util/TextRoutines.h"

namespace {

void fillIfEmpty(Table& t, const QString& field, const QString& value) {
    Field& f = t.fieldByName(field);
    if (f.asString().isEmpty())
        SetFittedText(f, value);
}

// The fields filled when empty, in this order, and whether their text goes in half-width.
struct Fill {
    const char* field;
    QString TBookData::*value;
    bool halfWidth;
};
const Fill Fills[] = {
    {"syomei1", &TBookData::syomei1, false},
    {"syomei2", &TBookData::syomei2, false},
    {"syomei3", &TBookData::syomei3, false},
    {"key1", &TBookData::key1, true},
    {"key2", &TBookData::key2, true},
    {"cyosya1", &TBookData::cyosya1, false},
    {"cyosya2", &TBookData::cyosya2, false},
    {"cyosya3", &TBookData::cyosya3, false},
    {"cyosya4", &TBookData::cyosya4, false},
    {"syuppansya", &TBookData::syuppansya, false},
    {"syuppannen", &TBookData::syuppannen, true},
    {"ookisa", &TBookData::ookisa, true},
    {"pageSuu", &TBookData::pageSuu, true},
    {"kakaku", &TBookData::kakaku, true},
    {"kenmei1", &TBookData::kenmei1, false},
    {"URL", &TBookData::URL, false},
};

// Catalogues deliver a picture book or a foreign book as a letter instead of a class number;
// the family files them under 913 and 933 with their own class codes and call-number words.
struct ClassMark {
    QString number;
    int classCode;
    QString headWord;
};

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

void BookDataStore::SetBookData(const QString& TBL) {
    Table* target = nullptr;
    if (TBL == u"Book")
        target = &BOOK_;
    else if (TBL == u"Book2")
        target = &Book2_;
    else
        return;
    Table& t = *target;
    const bool book2 = target == &Book2_;
    TBookData& b = state_.BookData;

    b.kakaku = AsciiDigits(b.kakaku, false);

    t.edit();

    for (const Fill& f : Fills) {
        const QString& value = b.*f.value;
        fillIfEmpty(t, QString::fromLatin1(f.field), f.halfWidth ? ToHalfWidth(value) : value);
    }

    if (b.ISBN.size() == 10)
        b.ISBN = QStringLiteral("978") + b.ISBN;
    SetFittedText(t.fieldByName(book2 ? QStringLiteral("ISBN2") : QStringLiteral("ISBN")),
                  b.ISBN.left(state_.ISBNLen));

    // A class mark stays in BookData as it came, so that a second call (Book, then Book2) sees
    // it again and stores the same values; only a number is reduced in place.
    const ClassMark* mark = classMarkOf(b.NDC);
    if (!mark)
        b.NDC = AsciiDigits(b.NDC, true);
    const QString ndc = mark ? mark->number : b.NDC;

    if (!ndc.isEmpty() && t.fieldByName(QStringLiteral("NDC_ID")).asString().isEmpty()) {
        const QChar classChar = ndc.at(0);
        const QString head = mark ? mark->headWord : ndc.left(3);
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

    fillIfEmpty(t, QStringLiteral("biko"), ndc);

    t.post();
}
