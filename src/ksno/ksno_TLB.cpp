#include "ksno/ksno_TLB.h"

#include "ksno/LocalSearchMarcServer.h"

#include <map>

QVariant oleNull() {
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
        classes.erase(it);
    }
    if (factory)
        classes.emplace(clsid, std::move(factory));
    return previous;
}

// ---- members that a server need not offer ----

void _SearchMARC::MoveNextMARC() {
    throw notSupported("MoveNextMARC");
}

QVariant _SearchMARC::getg001() {
    throw notSupported("getg001");
}

void _SearchMARC::setg001(const QVariant&) {
    throw notSupported("setg001");
}

QVariant _SearchMARC::getg010a() {
    throw notSupported("getg010a");
}

void _SearchMARC::setg251a(const QVariant&) {
    throw notSupported("setg251a");
}

void _SearchMARC::setg251aFLG(const QVariant&) {
    throw notSupported("setg251aFLG");
}

void _SearchMARC::setg251aFLG_2(const QVariant&) {
    throw notSupported("setg251aFLG_2");
}

void _SearchMARC::setg251b(const QVariant&) {
    throw notSupported("setg251b");
}

void _SearchMARC::setg251bFLG(const QVariant&) {
    throw notSupported("setg251bFLG");
}

void _SearchMARC::setg251bFLG_2(const QVariant&) {
    throw notSupported("setg251bFLG_2");
}

void _SearchMARC::setg251f(const QVariant&) {
    throw notSupported("setg251f");
}

void _SearchMARC::setg251fFLG(const QVariant&) {
    throw notSupported("setg251fFLG");
}

void _SearchMARC::setg270b(const QVariant&) {
    throw notSupported("setg270b");
}

void _SearchMARC::setg270bFLG(const QVariant&) {
    throw notSupported("setg270bFLG");
}

QVariant _SearchMARC::getg271b() {
    throw notSupported("getg271b");
}

void _SearchMARC::setg281a(const QVariant&) {
    throw notSupported("setg281a");
}

void _SearchMARC::setg281aFLG(const QVariant&) {
    throw notSupported("setg281aFLG");
}

void _SearchMARC::setg281aFLG_2(const QVariant&) {
    throw notSupported("setg281aFLG_2");
}

QVariant _SearchMARC::getg281s() {
    throw notSupported("getg281s");
}

QVariant _SearchMARC::getg281t() {
    throw notSupported("getg281t");
}

QVariant _SearchMARC::getg350a() {
    throw notSupported("getg350a");
}

QVariant _SearchMARC::getg377a() {
    throw notSupported("getg377a");
}

QVariant _SearchMARC::getg377b() {
    throw notSupported("getg377b");
}

void _SearchMARC::setg551a(const QVariant&) {
    throw notSupported("setg551a");
}

void _SearchMARC::setg551aFLG(const QVariant&) {
    throw notSupported("setg551aFLG");
}

void _SearchMARC::setg551aFLG_2(const QVariant&) {
    throw notSupported("setg551aFLG_2");
}

QVariant _SearchMARC::getg551g() {
    throw notSupported("getg551g");
}

QVariant _SearchMARC::getg561a() {
    throw notSupported("getg561a");
}

void _SearchMARC::setg561a(const QVariant&) {
    throw notSupported("setg561a");
}

void _SearchMARC::setg561aFLG(const QVariant&) {
    throw notSupported("setg561aFLG");
}

void _SearchMARC::setg561aFLG2(const QVariant&) {
    throw notSupported("setg561aFLG2");
}

QVariant _SearchMARC::getg581a() {
    throw notSupported("getg581a");
}

void _SearchMARC::setg581a(const QVariant&) {
    throw notSupported("setg581a");
}

void _SearchMARC::setg581aFLG(const QVariant&) {
    throw notSupported("setg581aFLG");
}

void _SearchMARC::setg581aFLG_2(const QVariant&) {
    throw notSupported("setg581aFLG_2");
}

QVariant _SearchMARC::getg581s() {
    throw notSupported("getg581s");
}

QVariant _SearchMARC::getg581t() {
    throw notSupported("getg581t");
}

QVariant _SearchMARC::getg650a() {
    throw notSupported("getg650a");
}

QVariant _SearchMARC::getg650b() {
    throw notSupported("getg650b");
}

void _SearchMARC::setg751a(const QVariant&) {
    throw notSupported("setg751a");
}

void _SearchMARC::setg751aFLG(const QVariant&) {
    throw notSupported("setg751aFLG");
}

QVariant _SearchMARC::getg7513() {
    throw notSupported("getg7513");
}

QVariant _SearchMARC::getg770a() {
    throw notSupported("getg770a");
}

QVariant _SearchMARC::getg771a() {
    throw notSupported("getg771a");
}

QVariant _SearchMARC::getgx01a() {
    throw notSupported("getgx01a");
}

QVariant _SearchMARC::getgx01b() {
    throw notSupported("getgx01b");
}

QVariant _SearchMARC::getgx01f() {
    throw notSupported("getgx01f");
}

QVariant _SearchMARC::getgx02a() {
    throw notSupported("getgx02a");
}

QVariant _SearchMARC::getgx02b() {
    throw notSupported("getgx02b");
}

QVariant _SearchMARC::getgx02f() {
    throw notSupported("getgx02f");
}

qint16 _SearchMARC::getEOFMARC() {
    throw notSupported("getEOFMARC");
}

void _SearchMARC::setRsCount(const QVariant&) {
    throw notSupported("setRsCount");
}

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
    if (!intf_)
        throw AssertionFailed(QStringLiteral(
            "DefaultInterface が NULL です。コンポーネントはサーバーに接続できませんでした。"
            "操作を始める前に 'Connect' または 'ConnectTo' を呼ぶ必要があります。"));
    return *intf_;
}

void TSearchMARC::RecordsetMARC() {
    DefaultInterface().RecordsetMARC();
}

void TSearchMARC::MoveNextMARC() {
    DefaultInterface().MoveNextMARC();
}

void TSearchMARC::CloseMARC() {
    DefaultInterface().CloseMARC();
}

void TSearchMARC::ConnectionMARC() {
    DefaultInterface().ConnectionMARC();
}

QVariant TSearchMARC::getg001() {
    return DefaultInterface().getg001();
}

void TSearchMARC::setg001(const QVariant& value) {
    DefaultInterface().setg001(value);
}

QVariant TSearchMARC::getg010a() {
    return DefaultInterface().getg010a();
}

void TSearchMARC::setg010a(const QVariant& value) {
    DefaultInterface().setg010a(value);
}

QVariant TSearchMARC::getg251a() {
    return DefaultInterface().getg251a();
}

void TSearchMARC::setg251a(const QVariant& value) {
    DefaultInterface().setg251a(value);
}

void TSearchMARC::setg251aFLG(const QVariant& value) {
    DefaultInterface().setg251aFLG(value);
}

void TSearchMARC::setg251aFLG_2(const QVariant& value) {
    DefaultInterface().setg251aFLG_2(value);
}

QVariant TSearchMARC::getg251b() {
    return DefaultInterface().getg251b();
}

void TSearchMARC::setg251b(const QVariant& value) {
    DefaultInterface().setg251b(value);
}

void TSearchMARC::setg251bFLG(const QVariant& value) {
    DefaultInterface().setg251bFLG(value);
}

void TSearchMARC::setg251bFLG_2(const QVariant& value) {
    DefaultInterface().setg251bFLG_2(value);
}

QVariant TSearchMARC::getg251d() {
    return DefaultInterface().getg251d();
}

QVariant TSearchMARC::getg251f() {
    return DefaultInterface().getg251f();
}

void TSearchMARC::setg251f(const QVariant& value) {
    DefaultInterface().setg251f(value);
}

void TSearchMARC::setg251fFLG(const QVariant& value) {
    DefaultInterface().setg251fFLG(value);
}

QVariant TSearchMARC::getg270b() {
    return DefaultInterface().getg270b();
}

void TSearchMARC::setg270b(const QVariant& value) {
    DefaultInterface().setg270b(value);
}

void TSearchMARC::setg270bFLG(const QVariant& value) {
    DefaultInterface().setg270bFLG(value);
}

QVariant TSearchMARC::getg270d() {
    return DefaultInterface().getg270d();
}

QVariant TSearchMARC::getg271b() {
    return DefaultInterface().getg271b();
}

QVariant TSearchMARC::getg275a() {
    return DefaultInterface().getg275a();
}

QVariant TSearchMARC::getg275b() {
    return DefaultInterface().getg275b();
}

QVariant TSearchMARC::getg281a() {
    return DefaultInterface().getg281a();
}

void TSearchMARC::setg281a(const QVariant& value) {
    DefaultInterface().setg281a(value);
}

void TSearchMARC::setg281aFLG(const QVariant& value) {
    DefaultInterface().setg281aFLG(value);
}

void TSearchMARC::setg281aFLG_2(const QVariant& value) {
    DefaultInterface().setg281aFLG_2(value);
}

QVariant TSearchMARC::getg281s() {
    return DefaultInterface().getg281s();
}

QVariant TSearchMARC::getg281t() {
    return DefaultInterface().getg281t();
}

QVariant TSearchMARC::getg350a() {
    return DefaultInterface().getg350a();
}

QVariant TSearchMARC::getg360c() {
    return DefaultInterface().getg360c();
}

QVariant TSearchMARC::getg377a() {
    return DefaultInterface().getg377a();
}

QVariant TSearchMARC::getg377b() {
    return DefaultInterface().getg377b();
}

QVariant TSearchMARC::getg551a() {
    return DefaultInterface().getg551a();
}

void TSearchMARC::setg551a(const QVariant& value) {
    DefaultInterface().setg551a(value);
}

void TSearchMARC::setg551aFLG(const QVariant& value) {
    DefaultInterface().setg551aFLG(value);
}

void TSearchMARC::setg551aFLG_2(const QVariant& value) {
    DefaultInterface().setg551aFLG_2(value);
}

QVariant TSearchMARC::getg551g() {
    return DefaultInterface().getg551g();
}

QVariant TSearchMARC::getg561a() {
    return DefaultInterface().getg561a();
}

void TSearchMARC::setg561a(const QVariant& value) {
    DefaultInterface().setg561a(value);
}

void TSearchMARC::setg561aFLG(const QVariant& value) {
    DefaultInterface().setg561aFLG(value);
}

void TSearchMARC::setg561aFLG2(const QVariant& value) {
    DefaultInterface().setg561aFLG2(value);
}

QVariant TSearchMARC::getg581a() {
    return DefaultInterface().getg581a();
}

void TSearchMARC::setg581a(const QVariant& value) {
    DefaultInterface().setg581a(value);
}

void TSearchMARC::setg581aFLG(const QVariant& value) {
    DefaultInterface().setg581aFLG(value);
}

void TSearchMARC::setg581aFLG_2(const QVariant& value) {
    DefaultInterface().setg581aFLG_2(value);
}

QVariant TSearchMARC::getg581s() {
    return DefaultInterface().getg581s();
}

QVariant TSearchMARC::getg581t() {
    return DefaultInterface().getg581t();
}

QVariant TSearchMARC::getg650a() {
    return DefaultInterface().getg650a();
}

QVariant TSearchMARC::getg650b() {
    return DefaultInterface().getg650b();
}

QVariant TSearchMARC::getg677a() {
    return DefaultInterface().getg677a();
}

QVariant TSearchMARC::getg751a() {
    return DefaultInterface().getg751a();
}

void TSearchMARC::setg751a(const QVariant& value) {
    DefaultInterface().setg751a(value);
}

void TSearchMARC::setg751aFLG(const QVariant& value) {
    DefaultInterface().setg751aFLG(value);
}

QVariant TSearchMARC::getg7513() {
    return DefaultInterface().getg7513();
}

QVariant TSearchMARC::getg770a() {
    return DefaultInterface().getg770a();
}

QVariant TSearchMARC::getg771a() {
    return DefaultInterface().getg771a();
}

QVariant TSearchMARC::getgx01a() {
    return DefaultInterface().getgx01a();
}

QVariant TSearchMARC::getgx01b() {
    return DefaultInterface().getgx01b();
}

QVariant TSearchMARC::getgx01f() {
    return DefaultInterface().getgx01f();
}

QVariant TSearchMARC::getgx02a() {
    return DefaultInterface().getgx02a();
}

QVariant TSearchMARC::getgx02b() {
    return DefaultInterface().getgx02b();
}

QVariant TSearchMARC::getgx02f() {
    return DefaultInterface().getgx02f();
}

void TSearchMARC::setConStrMDB(const QVariant& value) {
    DefaultInterface().setConStrMDB(value);
}

QVariant TSearchMARC::getRecordCountMARC() {
    return DefaultInterface().getRecordCountMARC();
}

qint16 TSearchMARC::getEOFMARC() {
    return DefaultInterface().getEOFMARC();
}

qint32 TSearchMARC::getDLLERRNUMBER() {
    return DefaultInterface().getDLLERRNUMBER();
}

QString TSearchMARC::getDLLERRDESCRIPTION() {
    return DefaultInterface().getDLLERRDESCRIPTION();
}

void TSearchMARC::setRsCount(const QVariant& value) {
    DefaultInterface().setRsCount(value);
}
