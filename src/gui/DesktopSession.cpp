#include "gui/DesktopSession.h"

#include "data/AppSettings.h"
#include "data/TDM.h"
#include "platform/CanberraSound.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

DesktopSession::DesktopSession() {
    // Dates, sizes and the names of file types in Qt's dialogs follow the default locale, which
    // would otherwise be the desktop's ("19 Dec" under the C locale).
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    if (loadQtJapanese(qtTexts_))
        QCoreApplication::installTranslator(&qtTexts_);
    else
        qWarning("Qt's Japanese texts (qtbase_ja.qm, package qt6-translations-l10n) are missing");
    // Asked first: the few texts the catalogue lacks.
    QCoreApplication::installTranslator(&fallback_);
    sound_ = std::make_unique<CanberraSound>(&DesktopSession::soundEnabled);
    previousSound_ = setSound(sound_.get());
}

DesktopSession::~DesktopSession() {
    setSound(previousSound_);
    QCoreApplication::removeTranslator(&fallback_);
    QCoreApplication::removeTranslator(&qtTexts_);
}

bool DesktopSession::soundEnabled() {
    return DM == nullptr || DM->settings().boolValue(AppSettings::SoundEnabled);
}

bool DesktopSession::loadQtJapanese(QTranslator& translator) {
    return translator.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                           QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
