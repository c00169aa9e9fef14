#pragma once

#include "platform/Sound.h"

#include <functional>
#include <memory>

struct ca_context;

// Plays the events of the freedesktop sound theme through libcanberra, which uses whatever the
// desktop offers (PulseAudio, PipeWire, ALSA).
class CanberraSound final : public Sound {
public:
    // `enabled` is asked at every play, so a changed setting counts at once; empty means always.
    explicit CanberraSound(std::function<bool()> enabled = {});
    ~CanberraSound() override;

    void play(SoundEvent event) override;

    // The sound theme's event name for `event`.
    static const char* eventId(SoundEvent event);

private:
    struct Destroy {
        void operator()(ca_context* c) const;
    };
    std::unique_ptr<ca_context, Destroy> context_;
    std::function<bool()> enabled_;
};
