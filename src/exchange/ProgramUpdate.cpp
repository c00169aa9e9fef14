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
// verified new one, never an unchecked or half-written file.
bool fetchVerified(const QString& url, const QString& target, const QByteArray& publicKey) {
    QTemporaryFile download(target + QStringLiteral(".XXXXXX"));
    if (!download.open())
        return false;
    download.close(); // only the name is reserved; the download writes the file anew
    if (!DownloadFile(url, download.fileName()))
        return false;
    const HttpResponse sigAnswer = defaultHttp().get(url + QStringLiteral(".sig"));
    const QByteArray signature = sigAnswer.ok() ? signatureFrom(sigAnswer.body) : QByteArray();
    if (signature.isEmpty() || !signedBy(download.fileName(), signature, publicKey))
        return false;
    if (!QFile::setPermissions(download.fileName(), UpdaterPermissions))
        return false;
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(download.fileName()).toStdString(),
                            QFile::encodeName(target).toStdString(), error);
    if (error)
        return false;
    download.setAutoRemove(false); // it is the updater now
    return true;
}

UpdateOutcome failed() {
    ui().inform(FailedText);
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
    if (base.isEmpty() || publicKey.isEmpty() || sodium_init() < 0)
        return failed();

    settings.applyHttpTimeouts(defaultHttp());
    if (!fetchVerified(updaterUrl, target, publicKey))
        return failed();
    if (!starter.startDetached(target, argumentText))
        return failed();
    return UpdateOutcome::Started;
}
