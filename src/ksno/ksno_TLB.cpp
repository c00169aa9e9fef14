/*
 * Turns variants into text, maps class identifiers to server factories, and generates member
 * bodies for the interface and its proxy from one macro list. A call on the proxy goes through
 * DefaultInterface(), which has the registered factory make a server when none is held, then
 * reaches that object. The object stays held until the proxy lets go of it, so a changed
 * registration affects later connects only.
 */
#include "ksno/ksno_TLB.h"

#include "ksno/LocalSearchMarcServer.h"

#include <map>

QVariant oleNull() {
    // A nullptr variant is valid yet null, which sets it apart from Empty.
    return QVariant::fromValue(nullptr);
}

bool isOleNull(const QVariant& value) {
    // An invalid QVariant also reports isNull(); that one is Empty.
    return value.isValid() && value.isNull();
}

QString oleText(const QVariant& value) {
    if (!value.isValid())
        return QString();
    auto castError = [&](const QString& type) {
        return VariantCastError(
            QStringLiteral("バリアント型 (%1) を (String) に変換できませんでした。").arg(type));
    };
    if (value.isNull())
        throw castError(QStringLiteral("Null"));
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        // Spelled out because QVariant's own text for a bool is lower case.
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        if (value.canConvert<QString>())
            return value.toString();
        throw castError(QString::fromLatin1(value.typeName()));
    }
}

namespace {

std::map<QUuid, SearchMarcFactory>& serverClasses() {
    static std::map<QUuid, SearchMarcFactory> classes{
        {CLASS_SearchMARC, [] { return std::make_shared<LocalSearchMarcServer>(); }}};
    return classes;
}

OleError notSupported(const char* member) {
    return OleError(QStringLiteral("%1 はこのサーバーでは実装されていません。")
                        .arg(QString::fromLatin1(member)));
}

} // namespace

SearchMarcFactory registerSearchMarcServer(SearchMarcFactory factory, const QUuid& clsid) {
    auto& classes = serverClasses();
    SearchMarcFactory previous;
    if (auto it = classes.find(clsid); it != classes.end()) {
        previous = std::move(it->second);
        // emplace() would keep an existing entry, so the old one must go first. With an empty
        // factory nothing takes its place, and Connect() throws for CLASS_SearchMARC.
        classes.erase(it);
    }
    if (factory)
        classes.emplace(clsid, std::move(factory));
    return previous;
}

// ---- members that a server need not offer ----

#define SEARCHMARC_DEFAULT_Must(kind, name)
// Gives an optional member a throwing body: (Field, g001) becomes _SearchMARC::getg001(), whose
// message names "getg001". Must members expand to nothing, being pure virtual.
#define SEARCHMARC_DEFAULT_May(kind, name)                                                         \
    SEARCHMARC_SIGNATURE_##kind(_SearchMARC::, name) {                                             \
        throw notSupported(SEARCHMARC_NAME_##kind(name));                                          \
    }
#define SEARCHMARC_DEFAULT(kind, name, offer) SEARCHMARC_DEFAULT_##offer(kind, name)
SEARCHMARC_MEMBERS(SEARCHMARC_DEFAULT)
#undef SEARCHMARC_DEFAULT
#undef SEARCHMARC_DEFAULT_May
#undef SEARCHMARC_DEFAULT_Must

// ---- the proxy ----

TSearchMARC::~TSearchMARC() {
    Disconnect();
}

void TSearchMARC::Connect() {
    if (intf_)
        return;
    const auto& classes = serverClasses();
    const auto it = classes.find(CLASS_SearchMARC);
    if (it == classes.end())
        throw OleError(QStringLiteral("クラスが登録されていません。"), "EOleSysError");
    intf_ = it->second();
}

void TSearchMARC::ConnectTo(std::shared_ptr<_SearchMARC> svrIntf) {
    Disconnect();
    intf_ = std::move(svrIntf);
}

void TSearchMARC::Disconnect() {
    intf_.reset();
}

_SearchMARC& TSearchMARC::DefaultInterface() {
    if (!intf_)
        Connect();
    // A factory may return nullptr, which Connect() stores as it is, so the pointer is tested
    // again.
    if (!intf_)
        throw AssertionFailed(QStringLiteral(
            "DefaultInterface が NULL です。コンポーネントはサーバーに接続できませんでした。"
            "操作を始める前に 'Connect' または 'ConnectTo' を呼ぶ必要があります。"));
    return *intf_;
}

// Returning a void call is legal C++, so one body serves every kind of member.
#define SEARCHMARC_FORWARD(kind, name, offer)                                                      \
    SEARCHMARC_SIGNATURE_##kind(TSearchMARC::, name) {                                             \
        return DefaultInterface().SEARCHMARC_CALL_##kind(name);                                    \
    }
SEARCHMARC_MEMBERS(SEARCHMARC_FORWARD)
#undef SEARCHMARC_FORWARD
