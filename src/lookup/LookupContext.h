#pragma once

#include "platform/UserInteraction.h"

#include <QString>
#include <functional>

class AppSettings;
class BookDataStore;
class Http;
struct LookupState;

// What every catalogue service is given instead of the data module: the shared lookup state,
// the store that writes a found book, the settings with the service hosts and keys, the HTTP
// client and the user-interaction seam. The client and the seam are asked for at each use,
// since a host (or a test) may replace either after the services are made.
struct LookupContext {
    LookupState& state;
    BookDataStore& store;
    AppSettings& settings;
    std::function<Http&()> http;
    UserInteraction& (*ui)() = ::ui;

    // The service address stored under `key` (scheme and host), without blanks and closing "/".
    QString serviceBase(const QString& key) const;
};
