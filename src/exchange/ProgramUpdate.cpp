#include "exchange/ProgramUpdate.h"

#include "data/AppSettings.h"
#include "platform/Http.h"
#include "platform/ProcessStarter.h"
#include "platform/UserInteraction.h"
#include "util/Download.h"

#include <QFile>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

#include <sodium.h>

namespace {

const QString FailedText = QStringLiteral("バージョンアップが正常に出来ませんでした。");
// Without an update server (the usual case for the Debian package) the update comes as a new
// package.
const QString NoServerText = QStringLiteral(
    "更新サーバーが設定されていません（設定 update.baseUrl）。新しい版はパッケージ"
    "（bookcheck_….deb）を入れ直してください。更新サーバーを使うときは、学校の情報担当の方に"
    "update.baseUrl と update.publicKey を設定してもらってください。");

bool isHex(const QByteArray& text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// Exactly `bytes` bytes written as hexadecimal text (white space around it allowed), or empty.
QByteArray fromHexExactly(const QByteArray& text, qsizetype bytes) {
    const QByteArray t = text.trimmed();
    if (t.size() != bytes * 2 || !isHex(t))
        return QByteArray();
    return QByteArray::fromHex(t);
}

// The signature file holds the 64 raw bytes of the detached signature, or the same as 128
// hexadecimal digits (what a text-minded signing step tends to produce).
QByteArray signatureFrom(const QByteArray& file) {
    if (file.size() == crypto_sign_BYTES)
        return file;
    return fromHexExactly(file, crypto_sign_BYTES);
}

bool signedBy(const QString& fileName, const QByteArray& signature, const QByteArray& publicKey) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.readAll();
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(content.constData()),
               static_cast<unsigned long long>(content.size()),
               reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

// What the updater may do once in place: run, for everyone who may read it.
constexpr QFileDevice::Permissions UpdaterPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

// Downloads the updater beside `target` under a name of its own and puts it in place only once
// its signature holds, in one rename: `target` is either the previous updater, untouched, or the
// verified new one, never an unchecked or half-written file. Empty when done, otherwise why not.
QString fetchVerified(const QString& url, const QString& target, const QByteArray& publicKey) {
    QTemporaryFile download(target + QStringLiteral(".XXXXXX"));
    if (!download.open())
        return QStringLiteral("%1 を作れません（%2）。")
            .arg(download.fileName(), download.errorString());
    download.close(); // only the name is reserved; the download writes the file anew
    if (!DownloadFile(url, download.fileName()))
        return QStringLiteral("更新プログラム %1 を取得できませんでした。ネットワークと更新サーバー"
                              "が動いているかを確かめてください。")
            .arg(url);
    const HttpResponse sigAnswer = defaultHttp().get(url + QStringLiteral(".sig"));
    const QByteArray signature = sigAnswer.ok() ? signatureFrom(sigAnswer.body) : QByteArray();
    if (signature.isEmpty())
        return QStringLiteral(
                   "更新プログラムの署名 %1.sig を取得できないか、署名の形ではありません。"
                   "取得したプログラムは使わずに消しました。")
            .arg(url);
    if (!signedBy(download.fileName(), signature, publicKey))
        return QStringLiteral("更新プログラム %1 の署名が正しくありません。取得したプログラムは"
                              "使わずに消しました。更新サーバーの管理者に知らせてください。")
            .arg(url);
    if (!QFile::setPermissions(download.fileName(), UpdaterPermissions))
        return QStringLiteral("%1 を実行できるようにできません。").arg(download.fileName());
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(download.fileName()).toStdString(),
                            QFile::encodeName(target).toStdString(), error);
    if (error)
        return QStringLiteral("%1 を置けません（%2）。")
            .arg(target, QString::fromLocal8Bit(error.message().c_str()));
    download.setAutoRemove(false); // it is the updater now
    return QString();
}

UpdateOutcome failed(const QString& why) {
    ui().inform(FailedText + QStringLiteral("\r\n") + why);
    return UpdateOutcome::Failed;
}

} // namespace

UpdateOutcome RunProgramUpdate(const QString& programFolder, AppSettings& settings,
                               ProcessStarter& starter) {
    if (ui().ask(QStringLiteral("バージョンアップを実行しますか。"),
                 UserInteraction::Icon::Information,
                 UserInteraction::Buttons::YesNo) != UserInteraction::Answer::Yes)
        return UpdateOutcome::Declined;

    QString base = settings.value(AppSettings::UpdateBaseUrl).trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    const QString updaterUrl = base + QStringLiteral("/dload.exe");
    const QString target = programFolder + QStringLiteral("dload.exe");
    const QString argumentText =
        u'"' + base + QStringLiteral("/VOZO4rod.exe") + QStringLiteral("\" \"\"");

    // Downloaded code is run only under the maker's signature; without a key nothing can be
    // checked, so nothing is fetched.
    const QByteArray publicKey = fromHexExactly(
        settings.value(AppSettings::UpdatePublicKey).toLatin1(), crypto_sign_PUBLICKEYBYTES);
    if (base.isEmpty())
        return failed(NoServerText);
    if (publicKey.isEmpty())
        return failed(QStringLiteral(
            "更新プログラムの署名を確かめる鍵（設定 update.publicKey、16進64桁）が設定されていない"
            "か、正しくありません。鍵は更新サーバーの管理者に聞いてください。"));
    if (sodium_init() < 0)
        return failed(QStringLiteral("署名を確かめる libsodium を使えません。"));

    settings.applyHttpTimeouts(defaultHttp());
    if (const QString why = fetchVerified(updaterUrl, target, publicKey); !why.isEmpty())
        return failed(why);
    if (!starter.startDetached(target, argumentText))
        return failed(QStringLiteral("更新プログラム %1 を起動できません。").arg(target));
    return UpdateOutcome::Started;
}
