// The alert sounds through libcanberra: names from the installed sound theme, and no sound
// device is no error and no noise on the terminal.
#include "platform/CanberraSound.h"

#include <QFile>
#include <QString>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// What `action` writes to the standard error stream.
template <typename F> QByteArray stderrOf(F action) {
    QTemporaryFile capture;
    if (!capture.open())
        return QByteArrayLiteral("no temporary file");
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(capture.handle(), STDERR_FILENO);
    action();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    capture.seek(0);
    return capture.readAll();
}

} // namespace

TEST(CanberraSound, EventsAreDistinctSoundsOfTheFreedesktopTheme) {
    for (const SoundEvent e : {SoundEvent::Warning, SoundEvent::Repeat, SoundEvent::Shelf}) {
        const QString file = QStringLiteral("/usr/share/sounds/freedesktop/stereo/") +
                             QString::fromLatin1(CanberraSound::eventId(e)) +
                             QStringLiteral(".oga");
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    }
    EXPECT_STRNE(CanberraSound::eventId(SoundEvent::Warning),
                 CanberraSound::eventId(SoundEvent::Repeat));
    EXPECT_STRNE(CanberraSound::eventId(SoundEvent::Shelf),
                 CanberraSound::eventId(SoundEvent::Warning));
    EXPECT_STRNE(CanberraSound::eventId(SoundEvent::Shelf),
                 CanberraSound::eventId(SoundEvent::Repeat));
}

// The test machines have no sound card: playing must neither fail nor talk.
TEST(CanberraSound, PlaysQuietlyWithoutASoundDeviceAndAsksTheSettingEachTime) {
    int asked = 0;
    bool on = true;
    const QByteArray said = stderrOf([&] {
        CanberraSound sound([&] {
            ++asked;
            return on;
        });
        sound.play(SoundEvent::Warning);
        sound.play(SoundEvent::Warning);
        on = false;
        sound.play(SoundEvent::Repeat);
    });
    EXPECT_EQ(said, QByteArray());
    EXPECT_EQ(asked, 3);
}
