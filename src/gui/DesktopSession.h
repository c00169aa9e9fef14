#pragma once

#include "gui/QtTextsFallback.h"

#include <QTranslator>
#include <memory>

class CanberraSound;
class Sound;

// What the program sets up on the desktop for its lifetime, after the application object:
// Qt's own texts (standard buttons, file and print dialogs) and dates in Japanese whatever the
// desktop's language, and the alert sounds.
class DesktopSession {
public:
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Loads Qt's Japanese catalogue (qtbase_ja) from Qt's translations folder; false when the
    // catalogue is not installed.
    static bool loadQtJapanese(QTranslator& translator);
    // Whether alert sounds are on: the setting sound.enabled of the data module in force.
    static bool soundEnabled();

private:
    QTranslator qtTexts_;
    QtTextsFallback fallback_;
    std::unique_ptr<CanberraSound> sound_;
    Sound* previousSound_ = nullptr;
};
