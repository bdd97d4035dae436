/*
 * Turns the program's argument list into a CommandLine: the program's own path, whether the login
 * entry started it, the single command with its files, addresses and flags, or else the first
 * error found. ParseCommandLine settles the path and the boot start itself and hands the rest to
 * Parser. Parser walks the arguments from index 1 with a cursor that Value can also advance to
 * take an option's value from the next argument. It keeps only the first error and stops there,
 * lets --help or --version override any command, and checks which options may accompany the
 * command only after the whole line is read.
 */
#include "shell/command_line.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#ifndef ORVALIS_VERSION
#error "ORVALIS_VERSION is set from the project version by the build"
#endif

namespace orvalis {
namespace {

constexpr std::string_view kOptionPrefix = "--";

// The option the command belongs to, for messages.
const char* CommandOption(Command command) {
    switch (command) {
        case Command::CheckOnce:
            return "--check-once";
        case Command::Add:
            return "--add";
        case Command::Import:
            return "--import";
        case Command::Export:
            return "--export";
        case Command::Help:
            return "--help";
        case Command::Version:
            return "--version";
        case Command::Window:
            break;
    }
    return "";
}

// Only arguments longer than "--" that start with it count as options. "--" itself and single-dash
// words such as "-v" are not options, so "-v" fails as an unexpected argument.
bool IsOption(const std::string& argument) {
    return argument.size() > kOptionPrefix.size() && argument.starts_with(kOptionPrefix);
}

// Holds the arguments and the CommandLine by reference, so a Parser must not outlive either; next_
// is the cursor shared by Run and Value.
class Parser {
   public:
    Parser(const std::vector<std::string>& arguments, CommandLine& line)
        : arguments_(arguments), line_(line) {}

    void Run() {
        bool help = false;
        bool version = false;
        bool addressesOnly = false;  // after "--": the rest are addresses of --add
        for (next_ = 1; next_ < arguments_.size() && line_.error.empty();) {
            const std::string argument = arguments_[next_++];
            // After "--", every argument, even "--json" or a second "--", goes to Positional as an
            // address.
            if (addressesOnly || (!IsOption(argument) && argument != "--")) {
                Positional(argument, addressesOnly);
                continue;
            }
            if (argument == "--") {
                addressesOnly = true;
                continue;
            }
            // The name ends at the first '=', so "--profile=a=b" gives --profile the value "a=b".
            // "--help=" carries an empty attached value, which NoValue still refuses.
            const std::size_t equals = argument.find('=');
            const std::string name = argument.substr(0, equals);
            std::optional<std::string> attached;
            if (equals != std::string::npos) {
                attached = argument.substr(equals + 1);
            }
            if (name == "--help") {
                // --help and --version are plain flags rather than commands, so they never clash
                // with a command option in SetCommand.
                help = NoValue(name, attached);
            } else if (name == "--version") {
                version = NoValue(name, attached);
            } else if (name == "--check-once") {
                SetCommand(Command::CheckOnce, NoValue(name, attached));
            } else if (name == "--add") {
                SetCommand(Command::Add, NoValue(name, attached));
            } else if (name == "--import") {
                // The value is read only once the command is accepted. Import and Export share
                // line_.file, and the one-command rule keeps it from being filled twice.
                if (SetCommand(Command::Import, true)) {
                    Value(name, attached, line_.file);
                }
            } else if (name == "--export") {
                if (SetCommand(Command::Export, true)) {
                    Value(name, attached, line_.file);
                }
            } else if (name == "--json") {
                line_.json = NoValue(name, attached);
            } else if (name == "--save") {
                line_.save = NoValue(name, attached);
            } else if (name == "--profile") {
                Value(name, attached, line_.profilePath);
            } else if (name == "--metrics") {
                Value(name, attached, line_.metricsPath);
            } else {
                Fail("unknown option '" + name + "'");
            }
        }
        // A recorded error wins even over --help: "--help --bogus" keeps the unknown-option
        // message and never becomes the Help command.
        if (!line_.error.empty()) {
            return;
        }
        // Asking for help or the version is never wrong, whatever else the line holds.
        if (help || version) {
            line_.command = help ? Command::Help : Command::Version;
            return;
        }
        CheckCombination();
    }

   private:
    // Addresses count only once --add has been seen, so "--add a b" works, but "a --add" fails on
    // 'a' while the command is still Window.
    void Positional(const std::string& argument, bool afterSeparator) {
        if (line_.command == Command::Add) {
            line_.addresses.push_back(argument);
        } else if (afterSeparator) {
            Fail("'--' is only followed by the addresses of --add");
        } else {
            Fail("unexpected argument '" + argument + "'");
        }
    }

    // Returns true when no value was attached. When a value was attached, it records the error and
    // returns false, which leaves the flag or command unset.
    bool NoValue(const std::string& name, const std::optional<std::string>& attached) {
        if (attached) {
            Fail("option " + name + " takes no value");
        }
        return !attached;
    }

    // Takes the option's value from "--name=value" or from the next argument.
    bool Value(const std::string& name, const std::optional<std::string>& attached,
               std::string& target) {
        // A non-empty target means the option came before. An earlier empty value cannot reach
        // here, because it already failed and ended the loop.
        if (!target.empty()) {
            Fail("option " + name + " is given twice");
            return false;
        }
        if (attached) {
            target = *attached;
        } else if (next_ < arguments_.size() && !IsOption(arguments_[next_])) {
            // The next argument is taken only when it is not an option. So "--import --json" fails
            // for want of a file name, while "--export --" takes "--" as the file name.
            target = arguments_[next_++];
        }
        if (target.empty()) {
            Fail("option " + name + " needs a file name");
            return false;
        }
        return true;
    }

    // A false given means NoValue has already failed, so nothing changes. Any second command
    // fails, even a repeat: "--add --add" gives "options --add and --add cannot be combined".
    bool SetCommand(Command command, bool given) {
        if (!given) {
            return false;
        }
        if (line_.command != Command::Window) {
            Fail(std::string("options ") + CommandOption(line_.command) + " and " +
                 CommandOption(command) + " cannot be combined");
            return false;
        }
        line_.command = command;
        return true;
    }

    // Runs only when no error was found and neither help nor version was asked for. --profile goes
    // with any command but not the window. --json, --save and --metrics go only with --check-once,
    // and the first of them present, in that order, is reported.
    void CheckCombination() {
        const Command command = line_.command;
        if (command == Command::Window) {
            if (!line_.profilePath.empty() || line_.json || line_.save ||
                !line_.metricsPath.empty()) {
                Fail(
                    "options --profile, --json, --save and --metrics go with a command such as "
                    "--check-once");
            }
            return;
        }
        if (command != Command::CheckOnce) {
            const char* stray = line_.json                   ? "--json"
                                : line_.save                 ? "--save"
                                : !line_.metricsPath.empty() ? "--metrics"
                                                             : nullptr;
            if (stray != nullptr) {
                Fail(std::string("option ") + stray + " goes only with --check-once");
                return;
            }
        }
        if (command == Command::Add && line_.addresses.empty()) {
            Fail("option --add needs at least one address");
        }
    }

    // Keeps only the first message, and that message also ends Run's loop at its next test.
    void Fail(std::string message) {
        if (line_.error.empty()) {
            line_.error = std::move(message);
        }
    }

    const std::vector<std::string>& arguments_;
    CommandLine& line_;
    std::size_t next_ = 1;
};

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const std::string& executablePath) {
    CommandLine line;
    if (arguments.empty()) {
        return line;
    }
    line.programPath = executablePath;
    // Without a path from the caller, argument zero is made absolute and normalised; for example,
    // "./bin/../orvalis-pro" run from /opt becomes "/opt/orvalis-pro". If that fails, the path
    // stays empty.
    if (line.programPath.empty() && !arguments[0].empty()) {
        std::error_code error;
        const auto absolute = std::filesystem::absolute(arguments[0], error);
        if (!error) {
            line.programPath = absolute.lexically_normal().string();
        }
    }
    // The autorun entry's start: whatever follows was never looked at, and still is not.
    if (arguments.size() >= 2 && arguments[1] == "boot") {
        line.bootStart = true;
        return line;
    }
    // Anywhere but first place, "boot" reaches Parser as a plain positional argument and fails as
    // unexpected.
    Parser(arguments, line).Run();
    return line;
}

std::string UsageText() {
    return "Usage: orvalis-pro [boot]\n"
           "       orvalis-pro --check-once [--json] [--profile FILE] [--save] [--metrics FILE]\n"
           "       orvalis-pro --add [--profile FILE] URL...\n"
           "       orvalis-pro --import FILE [--profile FILE]\n"
           "       orvalis-pro --export FILE [--profile FILE]\n"
           "       orvalis-pro --help | --version\n"
           "\n"
           "Without options the program opens its window and watches the sites of the profile.\n"
           "\n"
           "  boot              start hidden in the tray and wait two minutes (the login entry)\n"
           "  --check-once      check every site once, print the results and exit\n"
           "  --json            print the results as one JSON document\n"
           "  --save            keep what the check learned (fingerprints, CHANGED) in the "
           "profile\n"
           "  --metrics FILE    write the results in the Prometheus text format to FILE\n"
           "  --add URL...      add addresses to the running window, or else to the profile\n"
           "  --import FILE     add the sites of a text, CSV, urls.yaml or bookmark file\n"
           "  --export FILE     write the sites to FILE; its ending (.txt, .csv, .yaml, .html)\n"
           "                    chooses the format\n"
           "  --profile FILE    use the profile FILE instead of the user's own\n"
           "  --help            print this text and exit\n"
           "  --version         print the version and exit\n"
           "\n"
           "Exit status: 0 every site OK, 1 a page changed, 2 a page or its server failed,\n"
           "3 the connection is down, 64 a wrong command line, 65 a damaged file,\n"
           "66 a missing file, 75 the window's copy runs and owns the profile.\n"
           "See orvalis-pro(1).\n";
}

// ORVALIS_VERSION is joined with std::string's +, and the #error above stops any build that leaves
// it undefined.
std::string VersionText() { return std::string("orvalis-pro ") + ORVALIS_VERSION + "\n"; }

}  // namespace orvalis
