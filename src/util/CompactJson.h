#pragma once

#include <QString>

// A catalogue answer as compact JSON text, so that key patterns such as "\"title\":\"" match
// however the service lays its answer out: no white space between tokens, strings with only the
// escapes JSON requires (so non-ASCII and "/" stand as themselves), keys in the order the
// service sent them. False (and `out` empty) when the text is not a JSON document.
//
// Qt's parser judges validity (and refuses nesting deeper than it can hold), but the text is
// written here: QJsonDocument sorts the keys of an object and drops duplicate keys, while the
// lookups cut their values out in the order the service sends its keys.
bool CompactJson(const QString& text, QString& out);
