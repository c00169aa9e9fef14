#pragma once

#include "data/DbError.h"

#include <QString>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <memory>

// The local MARC search server and its proxy. On Windows the server is an OLE Automation
// (COM) class; here a server is any object that implements _SearchMARC, created through the
// small class registry below, which maps the class identifier to a factory.

// Class of the search server, {CD354F51-64B4-4132-BC85-F003C09E4FED}, and its dual interface,
// {5A6DE941-F9C6-46CD-886E-29259D5EAC67}.
// clang-format off
inline constexpr QUuid CLASS_SearchMARC{0xCD354F51, 0x64B4, 0x4132, 0xBC, 0x85, 0xF0, 0x03, 0xC0, 0x9E, 0x4F, 0xED};
inline constexpr QUuid IID__SearchMARC{0x5A6DE941, 0xF9C6, 0x46CD, 0x88, 0x6E, 0x29, 0x25, 0x9D, 0x5E, 0xAC, 0x67};
// clang-format on

// OLE variants are QVariants: an invalid QVariant is Empty (reads as empty text), and
// oleNull() is Null, which no text conversion accepts.
QVariant oleNull();
bool isOleNull(const QVariant& value);
// The variant as text, as an OLE variant converts to a string. Throws VariantCastError for
// Null and for values that have no text form.
QString oleText(const QVariant& value);

// 16-bit OLE booleans.
inline constexpr qint16 VARIANT_TRUE = -1;
inline constexpr qint16 VARIANT_FALSE = 0;

// A failure code of the server, or of creating it.
class OleError : public DbError {
public:
    explicit OleError(const QString& message, const char* className = "EOleException")
        : DbError(message, className) {}
};

// A variant that cannot be converted to the type asked for.
class VariantCastError : public DbError {
public:
    explicit VariantCastError(const QString& message) : DbError(message, "EVariantTypeCastError") {}
};

// A broken precondition of a component.
class AssertionFailed : public DbError {
public:
    explicit AssertionFailed(const QString& message) : DbError(message, "EAssertionFailed") {}
};

// The server's interface, members in the order of their slots. A member fails by throwing
// (OleError), as a failure code becomes an exception in the caller. The members the local
// lookup relies on are pure; the others answer "not supported" unless a server offers them.
class _SearchMARC {
public:
    virtual ~_SearchMARC() = default;

    virtual void RecordsetMARC() = 0;
    virtual void MoveNextMARC();
    virtual void CloseMARC() = 0;
    virtual void ConnectionMARC() = 0;
    virtual QVariant getg001();
    virtual void setg001(const QVariant& value);
    virtual QVariant getg010a();
    virtual void setg010a(const QVariant& value) = 0;
    virtual QVariant getg251a() = 0;
    virtual void setg251a(const QVariant& value);
    virtual void setg251aFLG(const QVariant& value);
    virtual void setg251aFLG_2(const QVariant& value);
    virtual QVariant getg251b() = 0;
    virtual void setg251b(const QVariant& value);
    virtual void setg251bFLG(const QVariant& value);
    virtual void setg251bFLG_2(const QVariant& value);
    virtual QVariant getg251d() = 0;
    virtual QVariant getg251f() = 0;
    virtual void setg251f(const QVariant& value);
    virtual void setg251fFLG(const QVariant& value);
    virtual QVariant getg270b() = 0;
    virtual void setg270b(const QVariant& value);
    virtual void setg270bFLG(const QVariant& value);
    virtual QVariant getg270d() = 0;
    virtual QVariant getg271b();
    virtual QVariant getg275a() = 0;
    virtual QVariant getg275b() = 0;
    virtual QVariant getg281a() = 0;
    virtual void setg281a(const QVariant& value);
    virtual void setg281aFLG(const QVariant& value);
    virtual void setg281aFLG_2(const QVariant& value);
    virtual QVariant getg281s();
    virtual QVariant getg281t();
    virtual QVariant getg350a();
    virtual QVariant getg360c() = 0;
    virtual QVariant getg377a();
    virtual QVariant getg377b();
    virtual QVariant getg551a() = 0;
    virtual void setg551a(const QVariant& value);
    virtual void setg551aFLG(const QVariant& value);
    virtual void setg551aFLG_2(const QVariant& value);
    virtual QVariant getg551g();
    virtual QVariant getg561a();
    virtual void setg561a(const QVariant& value);
    virtual void setg561aFLG(const QVariant& value);
    virtual void setg561aFLG2(const QVariant& value);
    virtual QVariant getg581a();
    virtual void setg581a(const QVariant& value);
    virtual void setg581aFLG(const QVariant& value);
    virtual void setg581aFLG_2(const QVariant& value);
    virtual QVariant getg581s();
    virtual QVariant getg581t();
    virtual QVariant getg650a();
    virtual QVariant getg650b();
    virtual QVariant getg677a() = 0;
    virtual QVariant getg751a() = 0;
    virtual void setg751a(const QVariant& value);
    virtual void setg751aFLG(const QVariant& value);
    virtual QVariant getg7513();
    virtual QVariant getg770a();
    virtual QVariant getg771a();
    virtual QVariant getgx01a();
    virtual QVariant getgx01b();
    virtual QVariant getgx01f();
    virtual QVariant getgx02a();
    virtual QVariant getgx02b();
    virtual QVariant getgx02f();
    virtual void setConStrMDB(const QVariant& value) = 0;
    virtual QVariant getRecordCountMARC() = 0;
    virtual qint16 getEOFMARC();
    virtual qint32 getDLLERRNUMBER() = 0;
    virtual QString getDLLERRDESCRIPTION() = 0;
    virtual void setRsCount(const QVariant& value);

protected:
    _SearchMARC() = default;
    _SearchMARC(const _SearchMARC&) = default;
    _SearchMARC& operator=(const _SearchMARC&) = default;
};

// Creates a server object; returning nullptr means the server gave no object.
using SearchMarcFactory = std::function<std::shared_ptr<_SearchMARC>()>;

// Registers the server class for `clsid` and returns the factory it replaces. An empty
// factory unregisters the class, as on a PC where the server is not installed. The local
// stand-in (LocalSearchMarcServer) is registered for CLASS_SearchMARC from the start.
SearchMarcFactory registerSearchMarcServer(SearchMarcFactory factory,
                                           const QUuid& clsid = CLASS_SearchMARC);

// The proxy of the search server: holds one reference to _SearchMARC, empty until connected.
// Creating it does not contact the server; the first member access connects.
class TSearchMARC {
public:
    TSearchMARC() = default;
    ~TSearchMARC();
    TSearchMARC(const TSearchMARC&) = delete;
    TSearchMARC& operator=(const TSearchMARC&) = delete;

    // Obtains a server object of CLASS_SearchMARC when none is held. Throws OleError when the
    // class is not registered or creating the server fails.
    void Connect();
    // Drops the held interface and takes `svrIntf`.
    void ConnectTo(std::shared_ptr<_SearchMARC> svrIntf);
    void Disconnect();
    bool connected() const { return bool(intf_); }

    // Connects first when no interface is held; throws AssertionFailed when there is still none.
    _SearchMARC& DefaultInterface();

    void RecordsetMARC();
    void MoveNextMARC();
    void CloseMARC();
    void ConnectionMARC();
    QVariant getg001();
    void setg001(const QVariant& value);
    QVariant getg010a();
    void setg010a(const QVariant& value);
    QVariant getg251a();
    void setg251a(const QVariant& value);
    void setg251aFLG(const QVariant& value);
    void setg251aFLG_2(const QVariant& value);
    QVariant getg251b();
    void setg251b(const QVariant& value);
    void setg251bFLG(const QVariant& value);
    void setg251bFLG_2(const QVariant& value);
    QVariant getg251d();
    QVariant getg251f();
    void setg251f(const QVariant& value);
    void setg251fFLG(const QVariant& value);
    QVariant getg270b();
    void setg270b(const QVariant& value);
    void setg270bFLG(const QVariant& value);
    QVariant getg270d();
    QVariant getg271b();
    QVariant getg275a();
    QVariant getg275b();
    QVariant getg281a();
    void setg281a(const QVariant& value);
    void setg281aFLG(const QVariant& value);
    void setg281aFLG_2(const QVariant& value);
    QVariant getg281s();
    QVariant getg281t();
    QVariant getg350a();
    QVariant getg360c();
    QVariant getg377a();
    QVariant getg377b();
    QVariant getg551a();
    void setg551a(const QVariant& value);
    void setg551aFLG(const QVariant& value);
    void setg551aFLG_2(const QVariant& value);
    QVariant getg551g();
    QVariant getg561a();
    void setg561a(const QVariant& value);
    void setg561aFLG(const QVariant& value);
    void setg561aFLG2(const QVariant& value);
    QVariant getg581a();
    void setg581a(const QVariant& value);
    void setg581aFLG(const QVariant& value);
    void setg581aFLG_2(const QVariant& value);
    QVariant getg581s();
    QVariant getg581t();
    QVariant getg650a();
    QVariant getg650b();
    QVariant getg677a();
    QVariant getg751a();
    void setg751a(const QVariant& value);
    void setg751aFLG(const QVariant& value);
    QVariant getg7513();
    QVariant getg770a();
    QVariant getg771a();
    QVariant getgx01a();
    QVariant getgx01b();
    QVariant getgx01f();
    QVariant getgx02a();
    QVariant getgx02b();
    QVariant getgx02f();
    void setConStrMDB(const QVariant& value);
    QVariant getRecordCountMARC();
    qint16 getEOFMARC();
    qint32 getDLLERRNUMBER();
    QString getDLLERRDESCRIPTION();
    void setRsCount(const QVariant& value);

private:
    std::shared_ptr<_SearchMARC> intf_;
};
