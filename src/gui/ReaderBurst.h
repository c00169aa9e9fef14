#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

// Tells a barcode reader's code from keys typed by hand, by the keys' spacing. A keyboard-wedge
// reader types a whole code as a burst, its keys a few milliseconds apart, and ends it with its
// suffix (ScanKeys); a person leaves tens of milliseconds or more between two keys. A code is
//  - a run of code characters (ASCII letters and digits, '-') holding at least one digit,
//  - that starts after a pause (no key for longer than the gap) or right after another code,
//  - each key at most the gap after the one before, the suffix too.
// Every other key is typed: it goes where it was sent, in the order typed. The keys of a run
// are held until the rule can tell (the suffix, a key that is no code character, a pause), so
// the keys of a code never reach the window that had the focus.
//
// Times are the window system's (milliseconds, X server time on X), so a window that was busy
// for a moment does not make keys typed by hand look like a burst.
class ReaderBurst {
public:
    static constexpr int DefaultMaxGapMs = 30;
    explicit ReaderBurst(int maxGapMs = DefaultMaxGapMs) : maxGapMs_(maxGapMs) {}

    struct Key {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        QString text;
        qint64 time = 0;
        bool autoRepeat = false;
    };

    enum class Step {
        Hold,    // kept: it may be part of a code
        Pass,    // typed: it goes where it was sent
        Code,    // the suffix of a code: the held keys were the code, `code` holds it
        Swallow, // the line feed of a CR LF right after a code
    };
    struct Result {
        std::vector<Key> typed; // held keys that turned out to be typed: they go first, in order
        Step step = Step::Pass;
        QString code;
    };

    // What becomes of a key press.
    Result press(const Key& key);
    // The held keys, when no key followed them in time: they were typed.
    std::vector<Key> takeHeld();
    bool holding() const { return !held_.empty(); }

    int maxGapMs() const { return maxGapMs_; }
    void setMaxGapMs(int ms) { maxGapMs_ = ms; }

    static bool isCodeCharacter(const Key& key);
    static bool isModifierKey(int key);

private:
    enum class State {
        Quiet,    // after a pause or a code: the next code character may start a code
        Holding,  // a run of code characters is held
        Typing,   // keys typed in a run that is no code: they pass until the next pause
        AfterCode // a code just ended: its suffix's line feed may follow
    };
    bool inTime(const Key& key) const { return key.time - last_ <= maxGapMs_; }

    int maxGapMs_;
    State state_ = State::Quiet;
    qint64 last_ = 0;
    std::vector<Key> held_;
};
