#pragma once

#include "lookup/LookupContext.h"

#include <QByteArray>
#include <QString>

struct HttpComponent;
struct HttpResponse;
class Query;
class Table;

// The MARC web service: a book by ISBN or by a hit of an earlier title search, and a hit list
// by title, author and publisher in "wk_mk". Forms go over TLS to the host of the setting
// AppSettings::MarcBaseUrl with the account of MarcUserID and MarcPassword.
class MarcWebService {
public:
    MarcWebService(const LookupContext& context, HttpComponent& IdHTTP1, Table& mkTB,
                   Query& mkMKQry);

    void NewMarc(const QString& aISBN, const QString& atoken, const QString& ksno,
                 const QString& TBL);
    void NewMarc2(const QString& title, const QString& creator, const QString& publisher);

private:
    HttpResponse postForm(const QString& path, const QByteArray& body);
    bool search(const QByteArray& body, QString& W);

    LookupContext cx_;
    HttpComponent& IdHTTP1_;
    Table& mkTB_;
    Query& mkMKQry_;
};
