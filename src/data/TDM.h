#pragma once

#include "data/Connection.h"
#include "data/DataSource.h"
#include "data/HttpComponent.h"
#include "data/LookupState.h"
#include "data/Query.h"
#include "data/Table.h"
#include "platform/UserInteraction.h"

#include <QDateTime>
#include <QString>
#include <memory>

class Http;
class AppSettings;

// A Windows SYSTEMTIME, as the update check receives a server time.
struct SystemTime {
    quint16 wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
    quint16 wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

// The data module: the program's connections, tables, queries, HTTP client and module-wide
// values, and the public services the family's programs share. One instance, DM. The values the
// catalogue lookups share (BookData, QuietMode, NDLResponse, MarcUserID, MarcPassword, ISBNLen)
// are its members through LookupState; the lookups themselves are services it owns.
class TDM : public LookupState {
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
    // The stored database kind of the settings row (Head.PM2); 0 without a settings row.
    int databaseKind();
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
    // HM.db3 holds the server's password in clear (the family's layout): readable by its owner
    // only, and no core dump of a process that read it (data/TDMPrivacy.cpp).
    void protectSettingsFile();

    // The catalogue services, made on first use (data/TDMLookups.cpp).
    struct Lookups;
    struct LookupsDeleter {
        void operator()(Lookups* lookups) const;
    };
    Lookups& lookups();

    QString dataFolder_;
    std::unique_ptr<Http> http_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<Lookups, LookupsDeleter> lookups_;
};

// The single data module; created by the program entry before any window.
extern TDM* DM;
