#pragma once

#include <optional>

namespace orvalis {

/// Runs what the command line asks for when that is not the window (--check-once, --add,
/// --import, --export, --help, --version, or a wrong command line), without a display, and gives
/// the exit code; nothing when the window is to open.
std::optional<int> RunWithoutWindow(int argc, char** argv);

}  // namespace orvalis
