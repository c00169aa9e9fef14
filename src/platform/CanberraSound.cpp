#include "platform/CanberraSound.h"

#include <QLoggingCategory>
#include <alsa/asoundlib.h>
#include <canberra.h>
#include <cstdarg>
#include <cstdio>

namespace {

// Debug level only: a school PC without speakers is normal, not a fault worth a line in a log.
Q_LOGGING_CATEGORY(lcSound, "bookcheck.sound", QtInfoMsg)

// ALSA, which libcanberra plays through, writes every failure to stderr ("cannot find card
// '0'"); here they go to the debug log.
void alsaToLog(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    qCDebug(lcSound, "ALSA %s:%d %s: %s (%d)", file, line, function, text, err);
}

} // namespace

void CanberraSound::Destroy::operator()(ca_context* c) const {
    ca_context_destroy(c);
}

CanberraSound::CanberraSound(std::function<bool()> enabled) : enabled_(std::move(enabled)) {
    snd_lib_error_set_handler(&alsaToLog);
    ca_context* c = nullptr;
    if (const int rc = ca_context_create(&c); rc != CA_SUCCESS) {
        qCDebug(lcSound) << "no sound context:" << ca_strerror(rc);
        return;
    }
    context_.reset(c);
    ca_context_change_props(c, CA_PROP_APPLICATION_NAME, "bookcheck", CA_PROP_APPLICATION_ID,
                            "bookcheck", nullptr);
}

CanberraSound::~CanberraSound() = default;

const char* CanberraSound::eventId(SoundEvent event) {
    switch (event) {
    case SoundEvent::Warning:
        return "dialog-warning";
    case SoundEvent::Repeat:
        return "bell";
    case SoundEvent::Shelf:
        return "message";
    case SoundEvent::Attention:
        return "window-attention";
    }
    return "bell";
}

void CanberraSound::play(SoundEvent event) {
    if (!context_ || (enabled_ && !enabled_()))
        return;
    // Asynchronous; the context opens the sound system on first use and a failure only means
    // silence.
    if (const int rc = ca_context_play(context_.get(), 0, CA_PROP_EVENT_ID, eventId(event),
                                       CA_PROP_EVENT_DESCRIPTION, "bookcheck alert", nullptr);
        rc != CA_SUCCESS)
        qCDebug(lcSound) << "sound" << eventId(event) << "not played:" << ca_strerror(rc);
}
