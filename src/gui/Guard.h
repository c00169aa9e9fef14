#pragma once

#include <functional>

// Runs a window handler. An error that escapes it goes to the application's standard error
// box with its message, a silent abort goes nowhere, and the program goes on. Returns false
// when the handler did not complete.
bool guarded(const std::function<void()>& handler);
