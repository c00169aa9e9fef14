#pragma once

#include <QString>
#include <optional>

// A yes/no setting as people type it: "1", "true", "on", "yes" are on, "0", "false", "off",
// "no" are off, in any case and with spaces around; anything else is no answer.
std::optional<bool> parseOnOff(const QString& text);
