#pragma once

#include <utility>

// The implementation of a seam in force: the one installed last, or the fallback while none is.
template <typename T> class Installed {
public:
    explicit Installed(T& fallback) : fallback_(fallback) {}

    T& get() const { return current_ ? *current_ : fallback_; }
    // Installs `t` (not owned; nullptr restores the fallback) and returns the previous one.
    T* set(T* t) { return std::exchange(current_, t); }

private:
    T& fallback_;
    T* current_ = nullptr;
};
