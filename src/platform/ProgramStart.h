#pragma once

#include <optional>

// Reads the command line and enters the data folder, before the application object and the
// data module exist: --help and --version are answered on the terminal (no display needed),
// and the data module finds its folder as the working directory. Returns the exit code when
// the program ends here (answered, or the folder cannot be used); nothing when it runs on.
std::optional<int> enterDataFolder(int argc, char* argv[]);
