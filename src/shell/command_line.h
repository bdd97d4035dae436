#pragma once

#include <string>
#include <vector>

namespace orvalis {

/// What a start of the program is asked to do.
enum class Command {
    Window,     ///< the main window (no option, or "boot")
    CheckOnce,  ///< one pass over the profile's sites, without a window
    Add,        ///< hand addresses to the running window, or add them to the profile
    Import,     ///< add the sites of a file to the profile
    Export,     ///< write the profile's sites to a file
    Help,       ///< print the usage
    Version,    ///< print the version
};

/// What the command line says about this start.
struct CommandLine {
    std::string programPath;  ///< the absolute path of the running program, or empty
    bool bootStart = false;   ///< started by the autorun entry ("boot" as the first argument)
    Command command = Command::Window;     ///< what to do
    bool json = false;                     ///< --json: one JSON document instead of lines
    bool save = false;                     ///< --save: keep what the pass learned in the profile
    std::string profilePath{};             ///< --profile FILE; empty for the user's own profile
    std::string metricsPath{};             ///< --metrics FILE; empty when not asked for
    std::string file{};                    ///< the file of --import or --export
    std::vector<std::string> addresses{};  ///< the addresses of --add, in the given order
    std::string error{};  ///< a usage error in one line (without the program's name); else empty
};

/// Reads `arguments` (argv, the program first). "boot", exactly and case-sensitively, as the first
/// argument after the program marks an autorun start; later arguments are then ignored. Any other
/// arguments are options; anything unknown, missing or out of place leaves `error` set. The
/// program path is `executablePath` when known (the autorun entry needs an absolute path), else
/// the first argument made absolute.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const std::string& executablePath);

/// The text --help prints, ending in a line break.
std::string UsageText();

/// The text --version prints: the program's name and version, ending in a line break.
std::string VersionText();

}  // namespace orvalis
