#include "gui/ReaderBurst.h"

#include "gui/ScanKeys.h"

#include <algorithm>

bool ReaderBurst::isCodeCharacter(const Key& key) {
    // An auto-repeated key counts like any other: Qt takes the same key typed twice within the
    // same millisecond for a repeat, as a reader at 1 ms per key types "11".
    if (key.text.size() != 1 ||
        (key.modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    const char16_t c = key.text.front().unicode();
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           c == u'-';
}

bool ReaderBurst::isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

ReaderBurst::Result ReaderBurst::press(const Key& key) {
    Result r;
    // A reader presses Shift for a capital letter and Control for Ctrl+J or Ctrl+M: the key
    // alone is part of no run and goes on at once.
    if (isModifierKey(key.key)) {
        r.step = Step::Pass;
        return r;
    }
    // A pause ends whatever run was under way: keys held until then were typed by hand.
    if (state_ != State::Quiet && !inTime(key)) {
        r.typed = takeHeld();
        state_ = State::Quiet;
    }
    last_ = key.time;

    if (state_ == State::AfterCode &&
        ScanKeys::meaning(key.key, key.text, false) == ScanKeys::Meaning::Drop) {
        state_ = State::Quiet;
        r.step = Step::Swallow;
        return r;
    }
    if (state_ == State::Holding) {
        if (ScanKeys::meaning(key.key, key.text, true) == ScanKeys::Meaning::End &&
            std::any_of(held_.begin(), held_.end(),
                        [](const Key& k) { return k.text.front().isDigit(); })) {
            for (const Key& k : held_)
                r.code += k.text;
            held_.clear();
            state_ = State::AfterCode;
            r.step = Step::Code;
            return r;
        }
        if (isCodeCharacter(key)) {
            held_.push_back(key);
            r.step = Step::Hold;
            return r;
        }
        // Fast, but no code: the run is typed, this key too.
        std::vector<Key> typed = takeHeld();
        r.typed.insert(r.typed.end(), typed.begin(), typed.end());
        r.step = Step::Pass;
        return r;
    }
    if (state_ == State::Typing) {
        r.step = Step::Pass;
        return r;
    }
    // Quiet, or right after a code: a code may start here.
    if (isCodeCharacter(key)) {
        held_.push_back(key);
        state_ = State::Holding;
        r.step = Step::Hold;
    } else {
        state_ = State::Typing;
        r.step = Step::Pass;
    }
    return r;
}

std::vector<ReaderBurst::Key> ReaderBurst::takeHeld() {
    std::vector<Key> typed;
    typed.swap(held_);
    if (state_ == State::Holding)
        state_ = State::Typing; // keys that follow in time belong to the same typed run
    return typed;
}
