/*
 * Matches trimmed, lower-cased text against two fixed word lists; empty text gives nullopt, which
 * callers can tell from off.
 */
#include "util/OnOff.h"

std::optional<bool> parseOnOff(const QString& text) {
    const QString v = text.trimmed().toLower();
    if (v == u"1" || v == u"true" || v == u"on" || v == u"yes")
        return true;
    if (v == u"0" || v == u"false" || v == u"off" || v == u"no")
        return false;
    return std::nullopt;
}
