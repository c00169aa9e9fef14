#pragma once

#include "platform/UserInteraction.h"

#include <QString>
#include <cstddef>
#include <cstdint>

class TDM;

// Shared by the fuzz targets: they run without a window system and must not print a line per
// input, so every question is answered No and every message is only counted.
class QuietInteraction final : public UserInteraction {
public:
    Answer ask(const QString&, Icon, Buttons) override;
    void inform(const QString&, Icon, const QString&) override;
    void showError(const QString&) override;
    QString alertCapturingTypeAhead(const QString&) override;
    QString chooseOpenFile(const FileDialog&) override { return QString(); }
    QString chooseSaveFile(const FileDialog&) override { return QString(); }
    PathDialogResult editDataPath(QString&) override { return PathDialogResult::Cancelled; }

    int messages = 0;
};

namespace fuzz {

// Installs the quiet interaction, once, and returns it.
QuietInteraction& quiet();

// A temporary data folder made the working directory, with the data module created in it, for
// the whole run. Created on first use.
TDM& dataModule();
QString dataFolder();

// The source tree's scripts/ file `name` as text.
QString script(const QString& name);

QString utf8(const uint8_t* data, size_t size);
// The bytes as UTF-16 code units (little-endian pairs, an odd last byte dropped), so lone
// surrogates reach the routine as they would from a file of another program.
QString utf16(const uint8_t* data, size_t size);

// A failed property of a routine: prints what and where, then aborts so libFuzzer keeps the
// input.
[[noreturn]] void fail(const char* what, const QString& detail = QString());

} // namespace fuzz
