/*
 * Supplies MARC data for the tests in two ways. MarcFile writes records into a SQLite file that a
 * search server can open, while ScriptedMarcServer answers from values set by the test and logs
 * calls made to it. ServerRegistration puts such a server in the place where a proxy looks for one
 * when it connects, and puts the former factory back when it goes out of scope. A test therefore
 * keeps the registration alive for as long as its proxy may connect.
 */
#pragma once

#include "SampleDatabases.h"

#include "data/Connection.h"
#include "ksno/ksno_TLB.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

inline QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A local MARC database file in the layout of scripts/marc-schema.sql.
class MarcFile {
public:
    // The directory is made before the database is opened, because SQLite creates the file but not
    // its folders. The schema then runs once on the new file.
    explicit MarcFile(QString file) : file_(std::move(file)) {
        QDir().mkpath(QFileInfo(file_).path());
        conn_.setDatabase(file_);
        conn_.execute(schemaScript(QStringLiteral("marc-schema.sql")));
    }
    // One record; a subfield not named stays NULL.
    void add(std::initializer_list<std::pair<const char*, QVariant>> subfields) {
        // The two lists grow together, so names and placeholders stay paired. Subfields g010a and
        // g251a give "INSERT INTO marc (g010a,g251a) VALUES (:g010a,:g251a)". The names go into
        // the SQL as they are, so they must be columns of marc, and at least one is needed.
        QStringList names, marks;
        QVariantHash params;
        for (const auto& [name, value] : subfields) {
            names << QString::fromLatin1(name);
            marks << u':' + QString::fromLatin1(name);
            params.insert(QString::fromLatin1(name), value);
        }
        conn_.execute(QStringLiteral("INSERT INTO marc (%1) VALUES (%2)")
                          .arg(names.join(u','), marks.join(u',')),
                      params);
    }
    Connection& connection() { return conn_; }
    const QString& file() const { return file_; }

private:
    QString file_;
    Connection conn_{QStringLiteral("marc"),
                     QStringLiteral("SQLite"),
                     {QStringLiteral("SQLite.ForceCreateDatabase=True")}};
};

// A search server whose answers a test sets, recording every member called.
class ScriptedMarcServer : public _SearchMARC {
public:
    // Calls in the order they came, setters with their value after a space. The record count and
    // the two error getters add no entry, so a test can read them without changing the list it
    // compares.
    QStringList calls;
    std::map<QString, QVariant> fields; // "g677a" -> what getg677a answers
    QVariant recordCount = 1;
    qint32 errorNumber = 0;
    QString errorDescription;
    bool failConnection = false;

    void RecordsetMARC() override { calls << QStringLiteral("RecordsetMARC"); }
    void CloseMARC() override { calls << QStringLiteral("CloseMARC"); }
    void ConnectionMARC() override {
        // Logged before the possible throw, so a failed connection still shows in calls.
        calls << QStringLiteral("ConnectionMARC");
        if (failConnection)
            throw OleError(QStringLiteral("接続できません"));
    }
    void setg010a(const QVariant& v) override {
        calls << QStringLiteral("setg010a ") + v.toString();
    }
    void setConStrMDB(const QVariant& v) override {
        calls << QStringLiteral("setConStrMDB ") + v.toString();
    }
    QVariant getRecordCountMARC() override { return recordCount; }
    qint32 getDLLERRNUMBER() override { return errorNumber; }
    QString getDLLERRDESCRIPTION() override { return errorDescription; }

    QVariant getg251a() override { return get("g251a"); }
    QVariant getg251b() override { return get("g251b"); }
    QVariant getg251d() override { return get("g251d"); }
    QVariant getg251f() override { return get("g251f"); }
    QVariant getg270b() override { return get("g270b"); }
    QVariant getg270d() override { return get("g270d"); }
    QVariant getg275a() override { return get("g275a"); }
    QVariant getg275b() override { return get("g275b"); }
    QVariant getg281a() override { return get("g281a"); }
    QVariant getg360c() override { return get("g360c"); }
    QVariant getg551a() override { return get("g551a"); }
    QVariant getg677a() override { return get("g677a"); }
    QVariant getg751a() override { return get("g751a"); }

private:
    // Logs the getter's name but looks the value up without "get": g677a is logged as "getg677a"
    // and read from fields["g677a"]. A name the test did not set answers an invalid QVariant,
    // which stands for Empty and not Null.
    QVariant get(const char* name) {
        const QString n = QString::fromLatin1(name);
        calls << QStringLiteral("get") + n;
        const auto it = fields.find(n);
        return it == fields.end() ? QVariant() : it->second;
    }
};

// Registers a server class for the lifetime of the object, then restores the previous one.
class ServerRegistration {
public:
    // Registering returns the factory that was there before, and previous_ keeps it for the
    // destructor. Nested registrations unwind correctly because scopes end in reverse order.
    explicit ServerRegistration(SearchMarcFactory factory)
        : previous_(registerSearchMarcServer(std::move(factory))) {}
    // Hands out `server` itself, so the test can look at it afterwards; the registration
    // holds no reference, so use_count() tells whether a proxy still holds it.
    explicit ServerRegistration(const std::shared_ptr<_SearchMARC>& server)
        : ServerRegistration(SearchMarcFactory(
              [weak = std::weak_ptr<_SearchMARC>(server)] { return weak.lock(); })) {}
    ~ServerRegistration() { registerSearchMarcServer(std::move(previous_)); }
    // A copy would put the previous factory back a second time, perhaps over a later registration.
    ServerRegistration(const ServerRegistration&) = delete;
    ServerRegistration& operator=(const ServerRegistration&) = delete;

private:
    SearchMarcFactory previous_;
};
