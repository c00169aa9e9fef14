/*
 * Builds the data module and brings it to a usable state. The constructor gives each table and
 * query its connection, points data sources at tables, then calls declareSchema, wireEvents,
 * declareWorkTables and DataModuleCreate in that order. The last of these fixes the data folder,
 * opens HM.db3 through FDConnectionHM and leaves FDConnectionMain closed for SetDatabase to
 * direct. The settings and the HTTP client are created on request and owned by the module, and a
 * client made by http() takes its timeouts from the settings.
 */
#include "data/TDM.h"

#include "data/AppSettings.h"
#include "data/DbError.h"
#include "platform/Http.h"
#include "platform/OwnerOnly.h"
#include "platform/UserInteraction.h"
#include "platform/WinPath.h"

#include <QDir>

// The constructor does not assign this, so code that runs during construction cannot count on
// reaching the module through DM.
TDM* DM = nullptr;

namespace {
// Keeps the order of the list. The option strings are plain ASCII, which fromLatin1 converts
// unchanged; text outside Latin-1 would need another conversion.
QStringList opts(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* o : list)
        out << QString::fromLatin1(o);
    return out;
}
} // namespace

// Members are initialised in the order TDM.h declares them, whatever the order of this list. The
// connections are declared first because the tables and queries take them as arguments; a table
// moved above its connection would be handed an object not yet constructed. A key of two columns
// is written with a semicolon, as in "Book_ID;yoyaku_No". NDC and NDC2, like HKN and HKNxxx, are
// separate components over one table, each with its own field declarations.
TDM::TDM()
    : FDConnectionMain(QStringLiteral("FDConnectionMain"), QStringLiteral("SQLite"),
                       opts({"SQLite.ForceCreateDatabase=True", "SQLite.LockingMode=lmNormal",
                             "SQLite.UseUnicode=True", "MySQL.UseUnicode=True",
                             "MySQL.ConnectionTimeout=5", "SQLite.Direct=True"})),
      FDConnectionHM(QStringLiteral("FDConnectionHM"), QStringLiteral("SQLite"),
                     opts({"SQLite.ForceCreateDatabase=True", "SQLite.LockingMode=lmNormal",
                           "SQLite.UseUnicode=True", "SQLite.Direct=True"})),
      FDConnectionCK(QStringLiteral("FDConnectionCK"), QStringLiteral("SQLite"),
                     opts({"SQLite.LockingMode=lmNormal", "SQLite.UseUnicode=True",
                           "SQLite.Direct=True", "SQLite.ForceCreateDatabase=True"})),
      SQLiteConnection(
          QStringLiteral("SQLiteConnection"), QStringLiteral("SQLite"),
          opts({"SQLite.LockingMode=lmNormal", "SQLite.UseUnicode=True", "SQLite.Direct=True"})),
      MariaConnection(QStringLiteral("MariaConnection"), QStringLiteral("MySQL"),
                      opts({"MySQL.UseUnicode=True"})),
      FDConnection1(QStringLiteral("FDConnection1"), QStringLiteral("SQLite"),
                    opts({"SQLite.LockingMode=lmNormal", "SQLite.UseUnicode=True",
                          "SQLite.Direct=True", "SQLite.ForceCreateDatabase=True"})),
      MSConnection(QStringLiteral("MSConnection"), QStringLiteral("SQL Server")),
      FDConnection2(QStringLiteral("FDConnection2"), QStringLiteral("SQLite"),
                    opts({"LockingMode=Normal", "StringFormat=Unicode", "DriverID=SQLite"})),
      BOOK(FDConnectionMain, QStringLiteral("BOOK"), QStringLiteral("BOOK"),
           QStringLiteral("BOOK_ID")),
      Book2(FDConnectionMain, QStringLiteral("Book2"), QStringLiteral("Book2"),
            QStringLiteral("BOOK2_ID")),
      NAME(FDConnectionMain, QStringLiteral("NAME"), QStringLiteral("name"),
           QStringLiteral("NAME_ID")),
      KASHIBO(FDConnectionMain, QStringLiteral("KASHIBO"), QStringLiteral("kashibo"),
              QStringLiteral("AutoID")),
      YOYAKU(FDConnectionMain, QStringLiteral("YOYAKU"), QStringLiteral("yoyaku"),
             QStringLiteral("Book_ID;yoyaku_No")),
      NDC(FDConnectionMain, QStringLiteral("NDC"), QStringLiteral("NDC"), QStringLiteral("NDC_ID")),
      NDC2(FDConnectionMain, QStringLiteral("NDC2"), QStringLiteral("NDC"),
           QStringLiteral("NDC_ID")),
      HKN(FDConnectionMain, QStringLiteral("HKN"), QStringLiteral("HKN"), QStringLiteral("HKN_ID")),
      HKNxxx(FDConnectionMain, QStringLiteral("HKNxxx"), QStringLiteral("HKN"),
             QStringLiteral("HKN_ID")),
      ZAIGEN(FDConnectionMain, QStringLiteral("ZAIGEN"), QStringLiteral("ZAIGEN"),
             QStringLiteral("ZAIGEN_ID")),
      UKEIRE(FDConnectionMain, QStringLiteral("UKEIRE"), QStringLiteral("UKEIRE"),
             QStringLiteral("UKEIRE_ID")),
      Syozoku(FDConnectionMain, QStringLiteral("Syozoku"), QStringLiteral("SYOZOKU"),
              QStringLiteral("SYOZOKU_ID")),
      RegTB(FDConnectionMain, QStringLiteral("RegTB"), QStringLiteral("Reg"), QStringLiteral("ID")),
      colorTbl(FDConnectionMain, QStringLiteral("colorTbl"), QStringLiteral("ColorTbl"),
               QStringLiteral("ID")),
      ATable1(FDConnectionMain, QStringLiteral("ATable1")),
      ATable2(FDConnectionMain, QStringLiteral("ATable2")),
      bookFQry(FDConnectionMain, QStringLiteral("bookFQry")),
      nameFQry(FDConnectionMain, QStringLiteral("nameFQry")),
      ndcFQry(FDConnectionMain, QStringLiteral("ndcFQry")),
      hknFQry(FDConnectionMain, QStringLiteral("hknFQry")),
      kashiboFQry(FDConnectionMain, QStringLiteral("kashiboFQry")),
      yoyakuAddQry(FDConnectionMain, QStringLiteral("yoyakuAddQry")),
      AQry(FDConnectionMain, QStringLiteral("AQry")),
      YoyakuFindQry(FDConnectionMain, QStringLiteral("YoyakuFindQry")),
      Aqry2(FDConnectionMain, QStringLiteral("Aqry2")),
      Head(FDConnectionHM, QStringLiteral("Head"), QStringLiteral("head")),
      WTBL(FDConnectionHM, QStringLiteral("WTBL"), QStringLiteral("WTBL")),
      RegistTB(FDConnectionHM, QStringLiteral("RegistTB"), QStringLiteral("Regist"),
               QStringLiteral("ID")),
      NDLTB(FDConnectionHM, QStringLiteral("NDLTB"), QStringLiteral("wk")),
      mkTB(FDConnectionHM, QStringLiteral("mkTB"), QStringLiteral("wk_mk")),
      WQry(FDConnectionHM, QStringLiteral("WQry")),
      NDLMKQry(FDConnectionHM, QStringLiteral("NDLMKQry")),
      mkMKQry(FDConnectionHM, QStringLiteral("mkMKQry")),
      CNQuery(FDConnectionCK, QStringLiteral("CNQuery")),
      UniTable1(SQLiteConnection, QStringLiteral("UniTable1"), QStringLiteral("BOOK"),
                QStringLiteral("BOOK_ID")),
      SQLQry(SQLiteConnection, QStringLiteral("SQLQry")),
      BOOK_My(MariaConnection, QStringLiteral("BOOK_My"), QStringLiteral("BOOK"),
              QStringLiteral("BOOK_ID")),
      YOYAKU_My(MariaConnection, QStringLiteral("YOYAKU_My"), QStringLiteral("yoyaku"),
                QStringLiteral("Book_ID;yoyaku_No")),
      NDC_My(MariaConnection, QStringLiteral("NDC_My"), QStringLiteral("ndc"),
             QStringLiteral("NDC_ID")),
      MariaQry(MariaConnection, QStringLiteral("MariaQry")),
      FDTable2(MSConnection, QStringLiteral("FDTable2"), QStringLiteral("yoyaku"),
               QStringLiteral("Book_ID;yoyaku_No")),
      MSQry(MSConnection, QStringLiteral("MSQry")), BQry(FDConnection1, QStringLiteral("BQry")) {
    MariaConnection.port = 3306;
    MariaConnection.setDatabase(QStringLiteral("ridud"));
    MariaConnection.autoCommit = false;
    MSConnection.port = 1433;

    // These pointers lead to members of the same object. They stay valid because TDM cannot be
    // copied, and because the data sources are declared after the tables and so are destroyed
    // before them.
    NDCDS.dataSet = &NDC;
    HKNDS.dataSet = &HKN;
    ZAIGENDS.dataSet = &ZAIGEN;
    UKEIREDS.dataSet = nullptr;
    YoyakuDS.dataSet = &YOYAKU;
    SyozokuDS.dataSet = &Syozoku;
    RegDS.dataSet = &RegTB;
    RegstDS.dataSet = &RegistTB;

    // The fields come first: the handlers wired next look up isbn2 and 利用者番号 by name.
    // DataModuleCreate comes last, so the first database is opened only when the components are
    // fully described.
    declareSchema();
    wireEvents();
    declareWorkTables();
    DataModuleCreate();
}

TDM::~TDM() {
    // Runs before any member is destroyed, so DM stops pointing here while the module is still
    // whole. The test keeps a second instance from clearing a pointer that belongs to another.
    if (DM == this)
        DM = nullptr;
}

// A DbError from the settings database is shown and goes no further, so the module is still
// constructed and the defaults at the end are still set.
void TDM::DataModuleCreate() {
    QString cwd = QDir::currentPath();
    // Taken once: a later change of working directory does not move the data. Started in
    // /home/u/lib, the module keeps "/home/u/lib/" and its settings in "/home/u/lib/HM.db3".
    dataFolder_ = cwd + u'/';
    winpath::setWindowsRoot(dataFolder_);

    FDConnectionMain.close();
    FDConnectionCK.close();
    SQLiteConnection.close();
    MariaConnection.close();
    FDConnectionHM.close();
    FDConnection1.close();

    try {
        FDConnectionHM.setDatabase(dataFolder_ + QStringLiteral("HM.db3"));
        // Made for its owner only: it may come to hold the server's password.
        createOwnerOnlyFile(FDConnectionHM.databaseFile());
        // Opening comes after the file has been made, so that SQLite finds it with its owner-only
        // access instead of creating it with default permissions.
        FDConnectionHM.open();
        // Needs the open connection, since it queries the head table to learn whether a password
        // is stored.
        protectSettingsFile();
    } catch (const DbError& e) {
        ui().showError(e.message());
    }
    // Set even when the settings database failed: a zero ISBNLen would store empty ISBNs.
    ISBNLen = 12;
    QuietMode = -1;
    // The shared download routine's client honours the stored timeouts too.
    settings().applyHttpTimeouts(defaultHttp());
}

// Creates the object on the first call and returns the same one afterwards. It works on
// FDConnectionHM, which is declared earlier in the class and therefore outlives it.
AppSettings& TDM::settings() {
    if (!settings_)
        settings_ = std::make_unique<AppSettings>(FDConnectionHM);
    return *settings_;
}

// The reference stays good until setHttp replaces the client, so fetch it again for each use
// instead of storing it.
Http& TDM::http() {
    if (!http_) {
        http_ = makeCurlHttp();
        // Applied once, when the client is made; timeouts changed in the settings later do not
        // reach an existing client through this call.
        settings().applyHttpTimeouts(*http_);
    }
    return *http_;
}

// Takes ownership and destroys the previous client. The new one keeps its own timeouts, as http()
// sets them only on a client it makes itself. Passing null makes the next http() call build a
// fresh one.
void TDM::setHttp(std::unique_ptr<Http> http) {
    http_ = std::move(http);
}
