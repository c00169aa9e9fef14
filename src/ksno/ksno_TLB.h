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

// The server's members, in the order of their slots, as X(kind, name, offer): one list from
// which the interface, its defaults, the proxy and the local server's field getters are made.
//   kind   Do     void name()
//          Field  QVariant getname()  (a MARC subfield, "g" + tag + subfield)
//          Get    QVariant getname()
//          Set    void setname(const QVariant& value)
//          Flag   qint16 getname()
//          Code   qint32 getname()
//          Text   QString getname()
//   offer  Must   every server implements it
//          May    a server that lacks it answers "not supported"
// clang-format off
#define SEARCHMARC_MEMBERS(X) \
    X(Do, RecordsetMARC, Must) \
    X(Do, MoveNextMARC, May) \
    X(Do, CloseMARC, Must) \
    X(Do, ConnectionMARC, Must) \
    X(Field, g001, May) \
    X(Set, g001, May) \
    X(Field, g010a, May) \
    X(Set, g010a, Must) \
    X(Field, g251a, Must) \
    X(Set, g251a, May) \
    X(Set, g251aFLG, May) \
    X(Set, g251aFLG_2, May) \
    X(Field, g251b, Must) \
    X(Set, g251b, May) \
    X(Set, g251bFLG, May) \
    X(Set, g251bFLG_2, May) \
    X(Field, g251d, Must) \
    X(Field, g251f, Must) \
    X(Set, g251f, May) \
    X(Set, g251fFLG, May) \
    X(Field, g270b, Must) \
    X(Set, g270b, May) \
    X(Set, g270bFLG, May) \
    X(Field, g270d, Must) \
    X(Field, g271b, May) \
    X(Field, g275a, Must) \
    X(Field, g275b, Must) \
    X(Field, g281a, Must) \
    X(Set, g281a, May) \
    X(Set, g281aFLG, May) \
    X(Set, g281aFLG_2, May) \
    X(Field, g281s, May) \
    X(Field, g281t, May) \
    X(Field, g350a, May) \
    X(Field, g360c, Must) \
    X(Field, g377a, May) \
    X(Field, g377b, May) \
    X(Field, g551a, Must) \
    X(Set, g551a, May) \
    X(Set, g551aFLG, May) \
    X(Set, g551aFLG_2, May) \
    X(Field, g551g, May) \
    X(Field, g561a, May) \
    X(Set, g561a, May) \
    X(Set, g561aFLG, May) \
    X(Set, g561aFLG2, May) \
    X(Field, g581a, May) \
    X(Set, g581a, May) \
    X(Set, g581aFLG, May) \
    X(Set, g581aFLG_2, May) \
    X(Field, g581s, May) \
    X(Field, g581t, May) \
    X(Field, g650a, May) \
    X(Field, g650b, May) \
    X(Field, g677a, Must) \
    X(Field, g751a, Must) \
    X(Set, g751a, May) \
    X(Set, g751aFLG, May) \
    X(Field, g7513, May) \
    X(Field, g770a, May) \
    X(Field, g771a, May) \
    X(Field, gx01a, May) \
    X(Field, gx01b, May) \
    X(Field, gx01f, May) \
    X(Field, gx02a, May) \
    X(Field, gx02b, May) \
    X(Field, gx02f, May) \
    X(Set, ConStrMDB, Must) \
    X(Get, RecordCountMARC, Must) \
    X(Flag, EOFMARC, May) \
    X(Code, DLLERRNUMBER, Must) \
    X(Text, DLLERRDESCRIPTION, Must) \
    X(Set, RsCount, May)
// clang-format on

// A member's signature, with `scope` ("Class::" or nothing) before its name.
#define SEARCHMARC_SIGNATURE_Do(scope, name) void scope name()
#define SEARCHMARC_SIGNATURE_Field(scope, name) QVariant scope get##name()
#define SEARCHMARC_SIGNATURE_Get(scope, name) QVariant scope get##name()
#define SEARCHMARC_SIGNATURE_Set(scope, name)                                                      \
    void scope set##name([[maybe_unused]] const QVariant& value)
#define SEARCHMARC_SIGNATURE_Flag(scope, name) qint16 scope get##name()
#define SEARCHMARC_SIGNATURE_Code(scope, name) qint32 scope get##name()
#define SEARCHMARC_SIGNATURE_Text(scope, name) QString scope get##name()
// A call of the member, as the proxy passes it on.
#define SEARCHMARC_CALL_Do(name) name()
#define SEARCHMARC_CALL_Field(name) get##name()
#define SEARCHMARC_CALL_Get(name) get##name()
#define SEARCHMARC_CALL_Set(name) set##name(value)
#define SEARCHMARC_CALL_Flag(name) get##name()
#define SEARCHMARC_CALL_Code(name) get##name()
#define SEARCHMARC_CALL_Text(name) get##name()
// The member's full name, as a message names it.
#define SEARCHMARC_NAME_Do(name) #name
#define SEARCHMARC_NAME_Field(name) "get" #name
#define SEARCHMARC_NAME_Get(name) "get" #name
#define SEARCHMARC_NAME_Set(name) "set" #name
#define SEARCHMARC_NAME_Flag(name) "get" #name
#define SEARCHMARC_NAME_Code(name) "get" #name
#define SEARCHMARC_NAME_Text(name) "get" #name
// F(name) for a MARC subfield's getter, nothing for any other member.
#define SEARCHMARC_IF_FIELD_Do(F, name)
#define SEARCHMARC_IF_FIELD_Field(F, name) F(name)
#define SEARCHMARC_IF_FIELD_Get(F, name)
#define SEARCHMARC_IF_FIELD_Set(F, name)
#define SEARCHMARC_IF_FIELD_Flag(F, name)
#define SEARCHMARC_IF_FIELD_Code(F, name)
#define SEARCHMARC_IF_FIELD_Text(F, name)

// The server's interface. A member fails by throwing (OleError), as a failure code becomes an
// exception in the caller. The members the local lookup relies on are pure; the others answer
// "not supported" unless a server offers them.
class _SearchMARC {
public:
    virtual ~_SearchMARC() = default;

#define SEARCHMARC_PURE_Must = 0
#define SEARCHMARC_PURE_May
#define SEARCHMARC_DECLARE(kind, name, offer)                                                      \
    virtual SEARCHMARC_SIGNATURE_##kind(, name) SEARCHMARC_PURE_##offer;
    SEARCHMARC_MEMBERS(SEARCHMARC_DECLARE)
#undef SEARCHMARC_DECLARE
#undef SEARCHMARC_PURE_May
#undef SEARCHMARC_PURE_Must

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

    // Every member of the server, passed on to DefaultInterface().
#define SEARCHMARC_DECLARE(kind, name, offer) SEARCHMARC_SIGNATURE_##kind(, name);
    SEARCHMARC_MEMBERS(SEARCHMARC_DECLARE)
#undef SEARCHMARC_DECLARE

private:
    std::shared_ptr<_SearchMARC> intf_;
};
