/*
 * Takes the place of the current sound and puts the displaced one back when destroyed.
 */
#include "RecordingSound.h"

RecordingSound::RecordingSound() : previous_(setSound(this)) {}

RecordingSound::~RecordingSound() {
    setSound(previous_);
}
