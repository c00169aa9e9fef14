// The alert sounds through libcanberra: names from the installed sound theme, and no sound
// device is no error and no noise on the terminal.
#include "platform/CanberraSound.h"

#include <QFile>
#include <QString>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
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
    const SoundEvent events[] = {SoundEvent::Warning, SoundEvent::Repeat, SoundEvent::Shelf,
                                 SoundEvent::Attention};
    std::set<std::string> ids;
    for (const SoundEvent e : events) {
        const QString file = QStringLiteral("/usr/share/sounds/freedesktop/stereo/") +
                             QString::fromLatin1(CanberraSound::eventId(e)) +
                             QStringLiteral(".oga");
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
        ids.insert(CanberraSound::eventId(e));
    }
    EXPECT_EQ(ids.size(), std::size(events));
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
