#pragma once

#include "data/Connection.h"
#include "data/DataSource.h"
#include "data/Query.h"
#include "data/Table.h"
#include "platform/UserInteraction.h"

#include <QDateTime>
#include <QString>
#include <memory>

class Http;
class AppSettings;

// The looked-up bibliographic texts, shared by all catalogue lookups.
struct TBookData {
    QString syomei1, syomei2, syomei3, volume;
    QString cyosya1, cyosya2, cyosya3, cyosya4;
    QString key1, key2;
    QString syuppansya, syuppannen, ookisa, pageSuu, kakaku;
    QString URL, NDC, ISBN, kenmei1;
};

// A Windows SYSTEMTIME, as the update check receives a server time.
struct SystemTime {
    quint16 wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
    quint16 wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

// The HTTP client component's settings (the lookups of the MARC web service use them).
struct HttpComponent {
    bool handleRedirects = true;
    bool allowCookies = false;
    QString accept = QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    QString userAgent = QStringLiteral("Mozilla/3.0 (compatible; Indy Library)");
    bool urlEncodeParams = true; // the MARC lookups switch this off before each request
};

// Module-wide values of the data module's unit.
extern int ISBNLen;
extern int QuietMode;
extern TBookData BookData;
extern QString NDLResponse;
extern QString MarcUserID;
extern QString MarcPassword;

// Empties every BookData field but volume and ISBN.
void ClearBookData();

// The data module: the program's connections, tables, queries, HTTP client and module-wide
// values, and the public services the family's programs share. One instance, DM.
class TDM {
public:
    TDM();
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // The working directory at creation followed by "/".
    const QString& dataFolder() const { return dataFolder_; }

    // ---- connections ----
    Connection FDConnectionMain;
    Connection FDConnectionHM;
    Connection FDConnectionCK;
    Connection SQLiteConnection;
    Connection MariaConnection;
    Connection FDConnection1;
    Connection MSConnection;
    Connection FDConnection2;

    // ---- on FDConnectionMain ----
    Table BOOK, Book2, NAME, KASHIBO, YOYAKU, NDC, NDC2, HKN, HKNxxx, ZAIGEN, UKEIRE, Syozoku,
        RegTB, colorTbl, ATable1, ATable2;
    Query bookFQry, nameFQry, ndcFQry, hknFQry, kashiboFQry, yoyakuAddQry, AQry, YoyakuFindQry,
        Aqry2;
    // ---- on FDConnectionHM ----
    Table Head, WTBL, RegistTB, NDLTB, mkTB;
    Query WQry, NDLMKQry, mkMKQry;
    // ---- on FDConnectionCK ----
    Query CNQuery;
    // ---- on the connections that are never opened ----
    Table UniTable1;
    Query SQLQry;
    Table BOOK_My, YOYAKU_My, NDC_My;
    Query MariaQry;
    Table FDTable2;
    Query MSQry;
    Query BQry;

    // ---- data sources ----
    DataSource NDCDS, HKNDS, ZAIGENDS, UKEIREDS, YoyakuDS, SyozokuDS, RegDS, RegstDS;

    // ---- HTTP client ----
    HttpComponent IdHTTP1;
    Http& http();
    void setHttp(std::unique_ptr<Http> http); // tests and hosts may replace the client

    // The program's own settings (service hosts, keys) in HM.db3.
    AppSettings& settings();

    // ---- public operations, in the order the family declares them ----
    void Delay(int A);
    QDateTime ToDateTime(const SystemTime& ASysTime);
    bool chkUpdate(const QString& Aurl, const QString& AfileN);
    void pgConnectionAfterConnect(void* Sender);
    bool DropTable(const QString& TBLname);
    bool SetDatabase();
    QString CalcISBN13(const QString& aISBN);
    void NewMarc(const QString& aISBN, const QString& atoken, const QString& ksno, const QString& TBL);
    void NewMarc2(const QString& title, const QString& creator, const QString& publisher);
    void MARC(const QString& aISBN);
    void NDLN(const QString& aISBN, const QString& atoken, const QString& TBL);
    void NDLN2(const QString& title, const QString& creator, const QString& publisher);
    void NDLNA(QString& Mstr);
    void NDLNB(const QString& akey, const QString& aISBN, const QString& TBL);
    void rakuten(const QString& aISBN, const QString& TBL);
    void SetBookData(const QString& TBL);
    bool BookFind(const QString& book_ID);
    bool nameFind(const QString& num);
    bool ndcFind(const QString& ndc_ID);
    bool hknFind(const QString& hkn_ID);
    bool kashiFind(const QString& Book_ID);
    bool yoyakuBook(const QString& Book_ID);

    // ---- table events ----
    void BOOKCalcFields(Table& DataSet);
    void NAMECalcFields(Table& DataSet);
    void HKNBeforeInsert(Table& DataSet);
    void UKEIREBeforeInsert(Table& DataSet);
    void ZAIGENBeforeInsert(Table& DataSet);

    // ---- module state used by the operations above ----
    int patronNumberMode = 0;   // 4: seito_No, 5: NAME_ID, else empty (利用者番号)
    bool cancelFlag = false;    // set by the data-path dialog's Cancel
    QString mainDbFolder;       // folder of the main library database, from Head.PathName1

    // Members that an area of the module adds for itself go below its own marker.
    // [schema, rules, database selection]
    // The database kind (Head.PM2) that puts the main database on a MariaDB server.
    static constexpr int ServerKindMySQL = 2;
    // [book-record import, National Diet Library]
    void declareWorkTables(); // SQL lines of NDLMKQry and mkMKQry
    // [MARC web service, bookstore]
    // [local MARC server]
    // [program update]

private:
    void DataModuleCreate();
    void declareSchema();      // fields of every table component
    void wireEvents();         // calc fields and insert limits
    // The main database on a server (kind 2): Head's server settings, opening (creating the
    // database when missing), and the server dialog after a failure.
    UserInteraction::ServerSettings readServerSettings(); // of Head's current row
    void storeServerSettings(const UserInteraction::ServerSettings& settings);
    bool openServerDatabase(const UserInteraction::ServerSettings& settings);
    void connectServer(const UserInteraction::ServerSettings& settings);

    QString dataFolder_;
    std::unique_ptr<Http> http_;
    std::unique_ptr<AppSettings> settings_;
};

// The single data module; created by the program entry before any window.
extern TDM* DM;
