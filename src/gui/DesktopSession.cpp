#include "gui/DesktopSession.h"

#include "data/AppSettings.h"
#include "data/TDM.h"
#include "platform/CanberraSound.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

DesktopSession::DesktopSession() {
    if (loadQtJapanese(qtTexts_))
        QCoreApplication::installTranslator(&qtTexts_);
    else
        qWarning("Qt's Japanese texts (qtbase_ja.qm, package qt6-translations-l10n) are missing");
    sound_ = std::make_unique<CanberraSound>(&DesktopSession::soundEnabled);
    previousSound_ = setSound(sound_.get());
}

DesktopSession::~DesktopSession() {
    setSound(previousSound_);
    QCoreApplication::removeTranslator(&qtTexts_);
}

bool DesktopSession::soundEnabled() {
    return DM == nullptr || DM->settings().boolValue(AppSettings::SoundEnabled);
}

bool DesktopSession::loadQtJapanese(QTranslator& translator) {
    return translator.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                           QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
