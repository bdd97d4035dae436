/*
 * Checks ParseCommandLine on argument lists whose first entry is the program path. It covers the
 * autorun marker, how the absolute program path is found, how options and commands combine, and
 * the one-line error reported for each kind of bad line. Parse prepends a fixed program path, so
 * the option cases list only what follows it. The usage and version texts are checked last.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvalis {
namespace {

// Only an exact, case-sensitive "boot" in the first position after the program path marks an
// autorun start. Anything after it is ignored, and "boot" anywhere else does not count.
TEST(CommandLine, OnlyAnExactBootAsTheFirstArgumentMarksAnAutorunStart) {
    struct Case {
        std::vector<std::string> arguments;
        bool bootStart;
    };
    const Case cases[] = {
        {{"/usr/bin/orvalis-pro"}, false},
        {{"/usr/bin/orvalis-pro", "boot"}, true},
        {{"/usr/bin/orvalis-pro", "boot", "extra"}, true},
        {{"/usr/bin/orvalis-pro", "Boot"}, false},
        {{"/usr/bin/orvalis-pro", "BOOT"}, false},
        {{"/usr/bin/orvalis-pro", "boot2"}, false},
        {{"/usr/bin/orvalis-pro", " boot"}, false},
        {{"/usr/bin/orvalis-pro", "other", "boot"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        // When there is no argument after the program path, the trace shows a fixed label instead
        // of indexing past the end.
        SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : "(no argument)");
        EXPECT_EQ(ParseCommandLine(c.arguments, "/opt/orvalis-pro").bootStart, c.bootStart);
    }
}

TEST(CommandLine, TheProgramPathIsAbsolute) {
    // A non-empty second argument gives the path directly. Otherwise the first argument is
    // resolved against the current directory, and an empty argument list leaves the path empty.
    EXPECT_EQ(ParseCommandLine({"./orvalis-pro"}, "/opt/x/orvalis-pro").programPath,
              "/opt/x/orvalis-pro");
    const auto expected = (std::filesystem::current_path() / "bin/orvalis-pro").string();
    EXPECT_EQ(ParseCommandLine({"./bin/orvalis-pro", "boot"}, "").programPath, expected);
    EXPECT_EQ(ParseCommandLine({}, "/opt/x/orvalis-pro").programPath, "");
}

// The fixed program path is inserted first, so each case lists only its options.
CommandLine Parse(std::vector<std::string> options) {
    options.insert(options.begin(), "/usr/bin/orvalis-pro");
    return ParseCommandLine(options, "/usr/bin/orvalis-pro");
}

// A value may follow its option as the next argument or after '=', as --profile and --metrics show
// here.
TEST(CommandLine, CommandsTakeTheirOptionsInAnyOrderAndEitherSpelling) {
    const CommandLine check =
        Parse({"--json", "--profile", "p.conf", "--check-once", "--save", "--metrics=m.prom"});
    EXPECT_EQ(check.error, "");
    EXPECT_EQ(check.command, Command::CheckOnce);
    EXPECT_TRUE(check.json);
    EXPECT_TRUE(check.save);
    EXPECT_EQ(check.profilePath, "p.conf");
    EXPECT_EQ(check.metricsPath, "m.prom");

    const CommandLine add = Parse({"--profile=p.conf", "--add", "a.example", "http://b.example/"});
    EXPECT_EQ(add.error, "");
    EXPECT_EQ(add.command, Command::Add);
    EXPECT_EQ(add.addresses, (std::vector<std::string>{"a.example", "http://b.example/"}));
    // After "--" even a text that looks like an option is an address, refused later as one.
    EXPECT_EQ(Parse({"--add", "--", "--json"}).addresses, std::vector<std::string>{"--json"});

    EXPECT_EQ(Parse({"--import", "list.csv"}).file, "list.csv");
    EXPECT_EQ(Parse({"--export=out.html"}).command, Command::Export);
    EXPECT_EQ(Parse({}).command, Command::Window);
    // Help and version win over whatever else is there, even a command of its own.
    EXPECT_EQ(Parse({"--check-once", "--help"}).command, Command::Help);
    EXPECT_EQ(Parse({"--version", "--json"}).command, Command::Version);
}

TEST(CommandLine, WrongLinesAreRefusedWithOneLineThatNamesTheFault) {
    struct Case {
        std::vector<std::string> options;
        std::string error;
    };
    // Only the first fault found is reported. In the "other", "boot" case, for example, 'other' is
    // named and 'boot' is never reached.
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-x"}, "unexpected argument '-x'"},
        {{"other"}, "unexpected argument 'other'"},
        {{"other", "boot"}, "unexpected argument 'other'"},
        {{"--check-once", "extra"}, "unexpected argument 'extra'"},
        {{"--profile"}, "option --profile needs a file name"},
        {{"--check-once", "--profile", "--json"}, "option --profile needs a file name"},
        {{"--check-once", "--profile="}, "option --profile needs a file name"},
        {{"--import"}, "option --import needs a file name"},
        {{"--check-once", "--metrics"}, "option --metrics needs a file name"},
        {{"--check-once", "--profile", "a", "--profile", "b"}, "option --profile is given twice"},
        {{"--check-once=yes"}, "option --check-once takes no value"},
        {{"--add"}, "option --add needs at least one address"},
        {{"--check-once", "--add", "x"}, "options --check-once and --add cannot be combined"},
        {{"--import", "a", "--export", "b"}, "options --import and --export cannot be combined"},
        {{"--json"},
         "options --profile, --json, --save and --metrics go with a command such as "
         "--check-once"},
        {{"--export", "x.txt", "--save"}, "option --save goes only with --check-once"},
        {{"--add", "x", "--json"}, "option --json goes only with --check-once"},
        {{"--", "x"}, "'--' is only followed by the addresses of --add"},
        {{"--help=me"}, "option --help takes no value"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& option : c.options) {
            shown += option + " ";
        }
        // The options are joined with a trailing space for the trace, since a case holds several
        // arguments.
        SCOPED_TRACE(shown);
        EXPECT_EQ(Parse(c.options).error, c.error);
    }
}

TEST(CommandLine, TheUsageNamesEveryOptionAndTheVersionComesFromTheBuild) {
    for (const char* option : {"--check-once", "--json", "--save", "--metrics", "--add", "--import",
                               "--export", "--profile", "--help", "--version"}) {
        EXPECT_NE(UsageText().find(option), std::string::npos) << option;
    }
    // The version text starts with the program's name and a space, contains a dot, and ends with a
    // newline.
    EXPECT_EQ(VersionText().rfind("orvalis-pro ", 0), 0u);
    EXPECT_NE(VersionText().find('.'), std::string::npos);
    EXPECT_EQ(VersionText().back(), '\n');
}

}  // namespace
}  // namespace orvalis
