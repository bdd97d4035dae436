/*
 * Handles every command-line request that needs no window and turns it into an exit code. It
 * parses the arguments and answers help, version and usage errors at once. For the other commands
 * it starts a core application, opens the chosen profile, and sends the check, add, import or
 * export request to its own function. Each of these returns a CommandResult: its output goes to
 * stdout, its error lines go to stderr with the program name in front, and its code becomes the
 * exit code. Writing to the user's own profile needs the single-instance lock, except that --add
 * hands its addresses to a window that holds it.
 */
#include "shell/qt/command_runner.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/connect_mode.h"
#include "engine/memory_site_list.h"
#include "engine/site_checker.h"
#include "exchange/site_metrics.h"
#include "shell/check_report.h"
#include "shell/command_line.h"
#include "shell/one_pass.h"
#include "shell/printable_text.h"
#include "shell/profile.h"
#include "shell/qt/application.h"
#include "shell/qt/qt_profile_store.h"
#include "shell/qt/single_instance.h"
#include "shell/site_list_commands.h"

namespace orvalis {
namespace {

constexpr const char* kProgram = "orvalis-pro";
constexpr const char* kWindowOwnsProfile =
    "the program's window is running and owns the profile: close it first";

// Prints one stderr line per newline-separated part. A final newline adds no empty line, because
// start then equals the size and the loop stops; for example "a\nb\n" prints two lines. An empty
// string prints nothing.
void PrintErrors(const std::string& lines) {
    std::size_t start = 0;
    while (start < lines.size()) {
        const std::size_t end = lines.find('\n', start);
        const std::size_t stop = end == std::string::npos ? lines.size() : end;
        std::fprintf(stderr, "%s: %s\n", kProgram, lines.substr(start, stop - start).c_str());
        start = stop + 1;
    }
}

int Finish(const CommandResult& result) {
    // The output is flushed before the error lines are written.
    std::fputs(result.out.c_str(), stdout);
    std::fflush(stdout);
    PrintErrors(result.errors);
    return static_cast<int>(result.code);
}

CommandResult Failure(CheckExitCode code, std::string line) {
    return CommandResult{code, {}, std::move(line)};
}

// The profile a command works on: the file of --profile, or the user's own.
class ChosenProfile {
   public:
    explicit ChosenProfile(const CommandLine& line) : path_(line.profilePath) {}

    // Opens the profile; a failure says why, with its exit code.
    std::optional<CommandResult> Open() {
        // This store is built only to learn where the user's own profile lies, both to check it
        // and to compare a --profile path against it.
        const QtProfileStore own;
        const QString ownPath = QString::fromStdString(own.Location());
        if (path_.empty()) {
            const QFileInfo file(ownPath);
            // A missing own profile is allowed through; only one that exists but cannot be read
            // fails.
            if (file.exists() && !file.isReadable()) {
                return Failure(CheckExitCode::MissingFile,
                               own.Location() + ": the profile cannot be read");
            }
            store_ = std::make_unique<QtProfileStore>();
            usersOwn_ = true;
        } else {
            const QFileInfo file(QString::fromStdString(path_));
            if (!file.exists()) {
                return Failure(CheckExitCode::MissingFile, path_ + ": no such profile");
            }
            // A named profile must be an existing, readable, regular file; a directory fails here.
            if (!file.isFile() || !file.isReadable()) {
                return Failure(CheckExitCode::MissingFile, path_ + ": the profile cannot be read");
            }
            store_ = std::make_unique<QtProfileStore>(path_);
            // Canonical paths are compared, so a --profile that reaches the user's own file by
            // another path is still treated as the own profile and locked. A missing own file has
            // an empty canonical path and so cannot match.
            usersOwn_ = file.canonicalFilePath() == QFileInfo(ownPath).canonicalFilePath();
        }
        // This check runs whichever profile was chosen.
        if (store_->Damaged()) {
            return Failure(CheckExitCode::DataError,
                           store_->Location() + ": the profile is damaged and was not read");
        }
        return std::nullopt;
    }

    // Valid only after Open returned nothing; before that, or after a failure, store_ is null.
    QtProfileStore& Store() { return *store_; }
    // The window's copy writes the user's own profile and no other.
    bool UsersOwn() const { return usersOwn_; }

   private:
    std::string path_;
    std::unique_ptr<QtProfileStore> store_;
    bool usersOwn_ = false;
};

// The profile has one writer: a command may write the user's own profile only while it holds the
// single-instance lock, which keeps the window from starting meanwhile.
std::optional<CommandResult> HoldForWriting(SingleInstance& instance, bool& otherRuns) {
    // otherRuns lets Add tell a running window apart from a lock that simply failed; the Failed
    // case leaves the switch and becomes CannotWrite with the instance's reason.
    otherRuns = false;
    switch (instance.TryHold()) {
        case SingleInstance::Hold::Held:
            return std::nullopt;
        case SingleInstance::Hold::OtherRuns:
            otherRuns = true;
            return Failure(CheckExitCode::Busy, kWindowOwnsProfile);
        case SingleInstance::Hold::Failed:
            break;
    }
    return Failure(CheckExitCode::CannotWrite, instance.Problem().toStdString());
}

CommandResult CheckOnce(const CommandLine& line, ChosenProfile& profile, SingleInstance& instance) {
    // A check without --save, or one on another profile file, runs even while the window is open.
    if (line.save && profile.UsersOwn()) {
        bool otherRuns = false;
        if (auto refused = HoldForWriting(instance, otherRuns)) {
            refused->errors += " (--save keeps nothing while it runs)";
            return *refused;
        }
    }
    SharedSettings settings;
    MemorySiteList sites;
    LoadProfile(profile.Store(), settings, sites);
    SetConnectMode(settings.Get().DialupMode);
    const OnePassReport report =
        RunOnePass(settings, sites, OnePassPorts{ProbeNetwork(), {}, SystemClock::Instance()});

    CommandResult result;
    result.code = report.exitCode;
    result.out = line.json ? FormatCheckJson(report) : FormatCheckLines(report);
    // A metrics failure replaces the pass's own exit code with CannotWrite, but the report text is
    // still printed.
    if (!line.metricsPath.empty()) {
        const FileWriteResult written = WriteMetricsFile(line.metricsPath, FiguresOfPass(report));
        if (!written.ok) {
            result.code = CheckExitCode::CannotWrite;
            result.errors += "the metrics were not written: " + written.error + "\n";
        }
    }
    if (line.save) {
        const SaveOutcome saved = SaveSites(profile.Store(), sites);
        if (!saved.saved) {
            result.code = CheckExitCode::CannotWrite;
            result.errors += "the profile was not saved: " + saved.problem + "\n";
        }
    }
    return result;
}

// --add: to the running window when one runs, else into the profile.
CommandResult Add(const CommandLine& line, ChosenProfile& profile, SingleInstance& instance) {
    // One refused address stops the whole command before the profile or the lock is touched.
    const std::string refusals = AddressRefusals(line.addresses);
    if (!refusals.empty()) {
        return Failure(CheckExitCode::DataError, refusals + "nothing was added");
    }
    if (profile.UsersOwn()) {
        bool otherRuns = false;
        auto refused = HoldForWriting(instance, otherRuns);
        // A window holds the lock, so the addresses go to it; each answer is matched to the
        // address at the same index.
        if (otherRuns) {
            const std::vector<QByteArray> answers = instance.OfferAddresses(line.addresses);
            if (answers.empty()) {
                return Failure(CheckExitCode::Busy, instance.Problem().toStdString());
            }
            CommandResult result;
            for (std::size_t i = 0; i < answers.size(); ++i) {
                const std::string answer = answers[i].toStdString();
                const std::string shown = PrintableText(line.addresses[i]);
                if (answer == "added") {
                    result.out += "added\t" + shown + "\n";
                } else if (answer == "listed") {
                    result.out += "already listed\t" + shown + "\n";
                } else {
                    // An unknown answer marks the whole result as a data error, but the remaining
                    // answers are still reported.
                    result.code = CheckExitCode::DataError;
                    result.errors += "the window " + PrintableText(answer) + ": " + shown + "\n";
                }
            }
            return result;
        }
        // Only a lock failure other than a running window ends here; when the lock is held, or the
        // profile is not the user's own, the profile is written directly.
        if (refused) {
            return *refused;
        }
    }
    return AddToProfile(profile.Store(), line.addresses);
}

CommandResult Run(const CommandLine& line) {
    ChosenProfile profile(line);
    if (auto failed = profile.Open()) {
        return *failed;
    }
    // Created after the profile opens and kept for the whole command, so the lock HoldForWriting
    // takes stays held while the command writes.
    SingleInstance instance;
    switch (line.command) {
        case Command::CheckOnce:
            return CheckOnce(line, profile, instance);
        case Command::Add:
            return Add(line, profile, instance);
        case Command::Import:
            if (profile.UsersOwn()) {
                bool otherRuns = false;
                if (auto refused = HoldForWriting(instance, otherRuns)) {
                    return *refused;
                }
            }
            return ImportIntoProfile(profile.Store(), line.file);
        // Export only reads, so it takes no lock.
        case Command::Export:
            return ExportProfile(profile.Store(), line.file);
        // These never get here, since RunWithoutWindow answers them first; an empty result is
        // returned.
        case Command::Window:
        case Command::Help:
        case Command::Version:
            break;
    }
    return {};
}

}  // namespace

std::optional<int> RunWithoutWindow(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(std::vector<std::string>(argv, argv + argc), "");
    // A parse error gives the Usage code and points the user to --help.
    if (!line.error.empty()) {
        std::fprintf(stderr, "%s: %s (see %s --help)\n", kProgram, line.error.c_str(), kProgram);
        return static_cast<int>(CheckExitCode::Usage);
    }
    switch (line.command) {
        case Command::Window:
            return std::nullopt;
        case Command::Help:
            std::fputs(UsageText().c_str(), stdout);
            return 0;
        case Command::Version:
            std::fputs(VersionText().c_str(), stdout);
            return 0;
        default:
            break;
    }
    // No display, no tray, no terms: a core application is enough for the profile and the socket.
    QCoreApplication app(argc, argv);
    // Set before the command runs, so that the profile store finds the same profile the window
    // uses.
    QCoreApplication::setApplicationName(Application::kName);
    QCoreApplication::setOrganizationName(Application::kCompany);
    return Finish(Run(line));
}

}  // namespace orvalis
