#include "exchange/ProgramUpdate.h"

#include "data/AppSettings.h"
#include "platform/Http.h"
#include "platform/ProcessStarter.h"
#include "platform/UserInteraction.h"
#include "util/Download.h"

#include <QFile>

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

void applyTimeouts(const AppSettings& settings) {
    Http::Options& o = defaultHttp().options;
    if (const int s = settings.intValue(AppSettings::HttpConnectTimeout); s > 0)
        o.connectTimeoutSec = s;
    if (const int s = settings.intValue(AppSettings::HttpTimeout); s > 0)
        o.timeoutSec = s;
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

    applyTimeouts(settings);
    if (!DownloadFile(updaterUrl, target))
        return failed();

    const HttpResponse sigAnswer = defaultHttp().get(updaterUrl + QStringLiteral(".sig"));
    const QByteArray signature = sigAnswer.ok() ? signatureFrom(sigAnswer.body) : QByteArray();
    if (signature.isEmpty() || !signedBy(target, signature, publicKey)) {
        QFile::remove(target);
        return failed();
    }

    QFile updater(target);
    if (!updater.setPermissions(updater.permissions() | QFileDevice::ExeOwner))
        return failed();
    if (!starter.startDetached(target, argumentText))
        return failed();
    return UpdateOutcome::Started;
}
