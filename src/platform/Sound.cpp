#include "platform/Sound.h"

namespace {

class Silence final : public Sound {
public:
    void play(SoundEvent) override {}
};

Silence g_silence;
Sound* g_current = nullptr;

} // namespace

Sound& sound() {
    return g_current ? *g_current : g_silence;
}

Sound* setSound(Sound* s) {
    Sound* previous = g_current;
    g_current = s;
    return previous;
}
