#pragma once

// What the program wants the librarian to hear.
enum class SoundEvent {
    Warning, // a number the library does not know
    Repeat,  // a book scanned again
    Shelf,   // a book out of call-number order on the shelf being scanned
    // A book that should not be on the shelf: discarded or deleted, or lent out and never
    // booked back.
    Attention,
};

// Short alert sounds. The desktop plays them through the system's sound theme; tests install a
// fake that records what was asked for. Playing never fails: without a sound device nothing is
// heard.
class Sound {
public:
    virtual ~Sound() = default;
    // Starts the sound and returns at once.
    virtual void play(SoundEvent event) = 0;
};

// The sound in force. Never null: without an installed one nothing is heard.
Sound& sound();
// Installs `s` (not owned) and returns the previous one; nullptr restores silence.
Sound* setSound(Sound* s);
