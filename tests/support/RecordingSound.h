#pragma once

#include "platform/Sound.h"

#include <vector>

// Records every sound asked for instead of playing it. Installs itself for its lifetime.
class RecordingSound final : public Sound {
public:
    RecordingSound();
    ~RecordingSound() override;
    RecordingSound(const RecordingSound&) = delete;
    RecordingSound& operator=(const RecordingSound&) = delete;

    void play(SoundEvent event) override { played.push_back(event); }

    std::vector<SoundEvent> played;

private:
    Sound* previous_;
};
