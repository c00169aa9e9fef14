// The scan digit rule over arbitrary typed text: only ASCII digits, the last 9 of them, and the
// result always becomes a book number without a conversion error (so a scan is never lost to
// a number that does not fit).
//
// Input: UTF-16LE code units, as a keyboard-wedge reader can type any character.
#include "FuzzSupport.h"

#include "data/Connection.h"
#include "data/Table.h"
#include "util/ScanCode.h"

#include <memory>

namespace {

struct CheckList {
    Connection db{QStringLiteral("fuzz"), QStringLiteral("SQLite"),
                  {QStringLiteral("SQLite.ForceCreateDatabase=True")}};
    std::unique_ptr<Table> table;
    CheckList() {
        db.setDatabase(fuzz::dataFolder() + QStringLiteral("scan.db3"));
        db.execute(QStringLiteral(
            "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID integer)"));
        table = std::make_unique<Table>(db, QStringLiteral("FDTable1"), QStringLiteral("chkTBL"),
                                        QStringLiteral("SNo"));
        table->addField({QStringLiteral("SNo"), FieldType::AutoInc, 0, QString(), true, false,
                         true, 0, true});
        table->addField({QStringLiteral("Book_ID"), FieldType::Integer});
        table->open();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CheckList list;
    const QString typed = fuzz::utf16(data, size);
    const QString digits = ScanDigits(typed);

    QString all;
    for (const QChar c : typed)
        if (c >= u'0' && c <= u'9')
            all += c;
    if (digits != all.right(9))
        fuzz::fail("ScanDigits is not the last nine ASCII digits", typed + u" -> " + digits);

    list.table->append();
    try {
        list.table->fieldByName(QStringLiteral("Book_ID")).setAsString(digits);
    } catch (const std::exception& e) {
        fuzz::fail("a scanned number does not fit the book number", digits);
    }
    const QVariant stored = list.table->fieldByName(QStringLiteral("Book_ID")).value();
    if (digits.isEmpty() ? !stored.isNull() : stored.toLongLong() != digits.toLongLong())
        fuzz::fail("the book number is not the scanned number", digits);
    list.table->cancel();
    return 0;
}
