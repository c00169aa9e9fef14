/*
 * Describes the columns of the module's tables in code and attaches the handlers that calculate
 * fields and limit inserts. Small helpers build a FieldDef and adjust it, one function per layout
 * passes the list to a table, and declareSchema applies those layouts to the components. The
 * constructor calls declareSchema before wireEvents, whose handlers find fields by the names given
 * here. Renaming a field therefore means changing the handlers, and the finders' SQL where it
 * names the column, as well.
 */
#include "data/TDM.h"

#include <initializer_list>

// The layout of the family's library and settings databases as this module expects to find
// it. The family's other programs create these files; nothing here creates a table.

namespace {

using T = FieldType;

// The names and labels are read as UTF-8 because many are Japanese. An omitted label leaves the
// field's label empty.
FieldDef text(const char* name, int size, const char* label = "") {
    FieldDef d;
    d.name = QString::fromUtf8(name);
    d.type = T::String;
    d.size = size;
    d.label = QString::fromUtf8(label);
    return d;
}

FieldDef typed(const char* name, FieldType type, const char* label = "") {
    FieldDef d;
    d.name = QString::fromUtf8(name);
    d.type = type;
    d.label = QString::fromUtf8(label);
    return d;
}

// This helper and the next two take the definition by value and return the changed copy, so they
// can be nested in any order, as in required(key(typed(...))). Key columns are also named in the
// TDM constructor, so a change of key concerns both places.
FieldDef key(FieldDef d) {
    d.key = true;
    return d;
}

FieldDef required(FieldDef d) {
    d.required = true;
    return d;
}

FieldDef width(FieldDef d, int chars) {
    d.displayWidth = chars;
    return d;
}

// The value comes from a handler, not from the database, and is held as text of up to 20
// characters. That leaves room for the 13 digits of isbn2 and for the 5 or 6 characters of 利用者番号.
FieldDef calculated(const char* name, const char* label = "") {
    FieldDef d = text(name, 20, label);
    d.calculated = true;
    return d;
}

// Adds the fields in the order of the list.
void declare(Table& table, std::initializer_list<FieldDef> fields) {
    for (const FieldDef& f : fields)
        table.addField(f);
}

// Shared by BOOK, UniTable1 and BOOK_My. wireEvents gives all three the same handler, which looks
// up ISBN and isbn2, so both names must stay in this list.
void declareBook(Table& t) {
    FieldDef id = key(typed("BOOK_ID", T::AutoInc, "図書番号"));
    // The number is of an auto-increment type and comes from the database, so it is not open to
    // editing. There is no helper for this flag, hence the separate variable.
    id.readOnly = true;
    declare(t, {
                   id,
                   typed("tourokubi", T::DateTime, "登録日"),
                   text("syomei1", 60, "シリーズ名"),
                   text("syomei2", 60, "書名"),
                   text("syomei3", 60, "副題"),
                   text("cyosya1", 30, "著作者"),
                   text("cyosya2", 30, "著作者"),
                   text("cyosya3", 30, "著作者"),
                   text("cyosya4", 30, "著作者"),
                   typed("NDC_ID", T::Float, "NDCコード"),
                   typed("kenmei1", T::WideMemo, "検索件名"),
                   typed("HKN_ID", T::Integer, "保管場所コード"),
                   typed("ZAIGEN_ID", T::Integer, "財源コード"),
                   typed("UKEIRE_ID", T::Integer, "受入コード"),
                   text("syuppansya", 30, "出版社"),
                   text("syuppannen", 14, "出版年"),
                   text("ookisa", 15, "大きさ"),
                   text("pageSuu", 10, "ページ数"),
                   typed("kakaku", T::Float, "価格"),
                   text("seikyu", 14, "請求記号"),
                   text("biko", 10, "備考"),
                   typed("kashidashiF", T::Boolean, "貸出フラグ"),
                   typed("yoyakuF", T::Boolean, "予約フラグ"),
                   typed("kintaiF", T::Boolean, "勤怠フラグ"),
                   typed("tenkenF", T::Boolean, "点検フラグ"),
                   typed("heikaF", T::Boolean, "閉架フラグ"),
                   typed("haikiF", T::Boolean, "廃棄フラグ"),
                   text("key1", 30, "ﾌﾘｶﾅ"),
                   text("key2", 30),
                   text("ISBN", 15),
                   typed("yobi1_ID", T::Integer),
                   typed("yobi2_ID", T::Integer),
                   typed("yobi3_ID", T::Integer),
                   typed("yobi4_ID", T::Integer),
                   typed("yobi5_ID", T::Integer),
                   typed("haiki_date", T::DateTime, "廃棄日"),
                   calculated("isbn2"),
                   text("URL", 100),
                   calculated("Phaiki", "廃棄"),
                   calculated("Pkintai", "襟帯"),
                   typed("sakujoF", T::Boolean),
                   typed("count", T::Integer),
               });
}

// Unlike BOOK_ID, the key here is a plain required integer, so whoever adds a row must supply it.
// Widths are not all the same as in BOOK: seikyu takes 20 characters here but 14 there, so a value
// of 15 to 20 characters does not fit when copied across.
void declareBook2(Table& t) {
    declare(t, {
                   required(key(typed("BOOK2_ID", T::Integer))),
                   typed("tourokubi2", T::DateTime),
                   typed("HKN_ID2", T::Integer),
                   typed("ZAIGEN_ID2", T::Integer),
                   typed("UKEIRE_ID2", T::Integer),
                   text("ISBN2", 15),
                   typed("yobi1", T::Integer),
                   typed("yobi2", T::Integer),
                   typed("yobi3", T::Integer),
                   typed("yobi4", T::Integer),
                   typed("yobi5", T::Integer),
                   text("syomei1", 60),
                   text("syomei2", 60),
                   text("syomei3", 60),
                   text("cyosya1", 30),
                   text("cyosya2", 30),
                   text("cyosya3", 30),
                   text("cyosya4", 30),
                   text("syuppansya", 30),
                   text("syuppannen", 14),
                   text("ookisa", 15),
                   text("pageSuu", 10),
                   typed("kakaku", T::Float),
                   text("seikyu", 20),
                   text("biko", 10),
                   typed("kenmei1", T::WideMemo),
                   typed("NDC_ID", T::Float),
                   typed("kashidashiF", T::Boolean),
                   typed("yoyakuF", T::Boolean),
                   typed("kintaiF", T::Boolean),
                   typed("heikaF", T::Boolean),
                   typed("tenkenF", T::Boolean),
                   text("key1", 30),
                   text("key2", 30),
                   typed("haiki_date", T::DateTime),
                   text("URL", 100),
                   typed("sakujoF", T::Boolean),
                   typed("count", T::Integer),
               });
}

// The widths of the two numbers carry meaning. nameFind chooses the column by the length of its
// argument: "00123" is sought in seito_No, "000123" in NAME_ID, and any other length finds nobody.
// Changing a width here means changing that choice too.
void declareName(Table& t) {
    declare(t, {
                   key(text("NAME_ID", 6, "固定番号")),
                   text("seito_No", 5, "運用番号"),
                   typed("sex", T::SmallInt, "性別"),
                   text("NAME", 20, "氏名"),
                   typed("mihenkyakuSU", T::SmallInt, "未返却数"),
                   text("PostNo", 10),
                   text("Adress", 40),
                   calculated("利用者番号"),
               });
}

// A loan repeats both numbers of the borrower, so NAME_ID and seitoNo keep the widths 6 and 5 they
// have in the NAME table.
void declareKashibo(Table& t) {
    FieldDef autoId = key(typed("AutoID", T::AutoInc));
    autoId.readOnly = true;
    declare(t, {
                   typed("BOOK_ID", T::Integer, "図書番号"),
                   text("NAME_ID", 6, "固定番号"),
                   typed("henkyakuyotei", T::DateTime, "返却予定日"),
                   text("kashiFlg", 1, "貸出"),
                   text("seitoNo", 5, "運用番号"),
                   typed("kashidashibi", T::DateTime, "貸出日"),
                   typed("henkyakubi", T::DateTime, "返却日"),
                   text("ISBN_ID", 15),
                   autoId,
               });
}

// The reservation table; the server copy differs in keys and two widths.
void declareYoyaku(Table& t, bool serverCopy) {
    // Both columns get the same treatment. Locally they form the key together, so one book can
    // have several reservations with different yoyaku_No; in the server copy they are required but
    // not marked as key.
    auto part = [&](const char* name) {
        FieldDef d = typed(name, T::Integer);
        return serverCopy ? required(d) : key(d);
    };
    declare(t, {
                   part("Book_ID"),
                   part("yoyaku_No"),
                   text("Name_ID", 6),
                   text("Seito_No", serverCopy ? 6 : 5),
                   text("Name", serverCopy ? 40 : 20),
                   typed("yoyakubi", T::DateTime),
                   text("ISBN_ID", 15),
                   typed("yoyakuDTime", T::DateTime),
                   text("Memo", 40),
               });
}

// The code is a floating-point number because it can have decimals, and BOOK declares its NDC_ID
// the same way. ndcFind("913.6") fails to read a whole number and binds the double 913.6, while
// "913" is bound as an integer.
void declareNdc(Table& t) {
    declare(t, {required(key(typed("NDC_ID", T::Float))), text("NDC", 24)});
}

// One of the numbered code tables (HKN, ZAIGEN, UKEIRE, SYOZOKU).
void declareCodeTable(Table& t, const char* idName, bool idRequired, const char* textName,
                      int textSize, const char* textLabel) {
    // The 5 limits only how wide the number is displayed, not its value.
    FieldDef id = width(key(typed(idName, T::Integer, "ID")), 5);
    id.required = idRequired;
    declare(t, {id, text(textName, textSize, textLabel)});
}

} // namespace

// Tables without a declaration here get none of the labels, widths or flags above; code using them
// depends on the columns of the actual table.
void TDM::declareSchema() {
    // Main library database.
    declareBook(BOOK);
    declareBook2(Book2);
    declareName(NAME);
    declareKashibo(KASHIBO);
    declareYoyaku(YOYAKU, false);
    declareNdc(NDC);
    // NDC2 presents whatever columns the table has.
    declareCodeTable(HKN, "HKN_ID", true, "HKN", 24, "保管場所");
    // Declared separately from HKN, though over the same table: its number has the label 保管ID, is
    // not required and has no display width set.
    declare(HKNxxx, {key(typed("HKN_ID", T::Integer, "保管ID")), text("HKN", 24, "保管場所")});
    declareCodeTable(ZAIGEN, "ZAIGEN_ID", true, "ZAIGEN", 20, "財源");
    declareCodeTable(UKEIRE, "UKEIRE_ID", true, "UKEIRE", 20, "受入先");
    // The only one of these code tables whose number is not marked as required.
    declareCodeTable(Syozoku, "SYOZOKU_ID", false, "SYOZOKU", 20, "所属");
    // RegTB, colorTbl, ATable1 and ATable2 declare nothing.

    // Settings database: Head, WTBL, RegistTB and NDLTB present the columns they have.
    declare(mkTB, {
                      text("syomei", 100),
                      text("cyosya", 100),
                      text("publisher", 100),
                      text("URL", 100),
                      text("ISBN", 100),
                      text("token", 100),
                      text("publicDate", 32767), // the column has no declared type
                      text("ksno", 20),
                  });

    // Copies on the connections that are never opened.
    declareBook(UniTable1);
    declareBook(BOOK_My);
    // Although it sits on the MariaDB connection, this table follows the local layout, with both
    // key columns and the shorter widths.
    declareYoyaku(YOYAKU_My, false);
    declareNdc(NDC_My);
    // The only use of the server variant: Seito_No takes 6 characters instead of 5, and Name 40
    // instead of 20.
    declareYoyaku(FDTable2, true);
}

// The handlers capture this and are stored in tables that are members of the same module, so they
// cannot outlive it.
void TDM::wireEvents() {
    // The handler fills isbn2 only for an ISBN of exactly 12 characters that does not start with
    // "978・", by adding the check digit: 978400310101 has the weighted sum 62, so the digit is 8
    // and isbn2 becomes 9784003101018. Otherwise isbn2 is cleared.
    for (Table* t : {&BOOK, &UniTable1, &BOOK_My})
        t->onCalcFields = [this](Table& ds) { BOOKCalcFields(ds); };
    // patronNumberMode is read each time the handler runs: 4 shows seito_No, 5 shows NAME_ID, and
    // any other value clears the field.
    NAME.onCalcFields = [this](Table& ds) { NAMECalcFields(ds); };
    // This handler and the next two throw SilentAbort once the table has 20 records: with 19 an
    // insert goes through, with 20 it is stopped.
    HKN.beforeInsert = [this](Table& ds) { HKNBeforeInsert(ds); };
    UKEIRE.beforeInsert = [this](Table& ds) { UKEIREBeforeInsert(ds); };
    ZAIGEN.beforeInsert = [this](Table& ds) { ZAIGENBeforeInsert(ds); };

    // Lines and parameters are set here; the text is checked against the database only once
    // the main connection is open (prepare() on a closed connection would open it, and
    // SetDatabase alone decides where that connection points).
    YoyakuFindQry.setSqlLines(
        {QStringLiteral("Select yoyakuDTime, Book_ID,Name_ID From yoyaku"),
         QStringLiteral(
             " where Book_ID=:PM1 or (ISBN_ID=:PM2 AND (ISBN_ID<>'' AND ISBN_ID is NOT NULL) )"),
         QStringLiteral(" Order By YoyakuDTime")});
    // The names must match :PM1 and :PM2 in the text above. With PM1 = 7 and an ISBN in PM2, the
    // query finds reservations for book 7 and for other books with that ISBN, earliest first.
    YoyakuFindQry.declareParam(QStringLiteral("PM1"), QMetaType::Int, 1);
    // Until a caller sets an ISBN, this matches no row: neither NULL nor an empty string can
    // satisfy the ISBN condition, which leaves the search by Book_ID alone.
    YoyakuFindQry.declareParam(QStringLiteral("PM2"), QMetaType::QString, QString());
}
