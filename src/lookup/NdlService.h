#pragma once

#include "lookup/LookupContext.h"

#include <QString>

class Connection;
class Query;
class Table;

// The hit list of a title search: the table component of "wk", the script that re-creates it,
// and the settings database's connection it lives on.
struct NdlWorkTables {
    Table& NDLTB;
    Query& NDLMKQry;
    Connection& FDConnectionHM;
};

// The National Diet Library's search service: a book by ISBN (its OpenSearch answer overlaid by
// the full OAI-PMH record), and a hit list by title, author and publisher. The service host is
// the setting AppSettings::NdlBaseUrl; answers go to "$$NDLA", "$$NDL2" and "$$NDL2B".
class NdlService {
public:
    NdlService(const LookupContext& context, const NdlWorkTables& work, const QString& dataFolder);

    void NDLN(const QString& aISBN, const QString& atoken, const QString& TBL);
    void NDLN2(const QString& title, const QString& creator, const QString& publisher);
    void NDLNA(QString& Mstr);
    void NDLNB(const QString& akey, const QString& aISBN, const QString& TBL);

private:
    QString baseUrl() const;
    void informUser(const char* text) const;

    LookupContext cx_;
    NdlWorkTables work_;
    QString dataFolder_;
};
