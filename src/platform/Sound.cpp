/*
 * Holds the sound in force, which is a silent one until another is installed.
 */
#include "platform/Sound.h"

#include "platform/Installed.h"

namespace {

class Silence final : public Sound {
public:
    void play(SoundEvent) override {}
};

Silence g_silence;
Installed<Sound> g_sound(g_silence);

} // namespace

Sound& sound() {
    return g_sound.get();
}

Sound* setSound(Sound* s) {
    return g_sound.set(s);
}
