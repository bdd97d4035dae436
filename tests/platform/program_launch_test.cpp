#include "platform/program_launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/read_file.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

using namespace std::chrono_literals;

TEST(LaunchProgram, TheOutcomeFollowsTheExitCode) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        LaunchOutcome outcome;
    };
    const Case cases[] = {
        {"exit 0", {"sh", "-c", "exit 0"}, LaunchOutcome::Succeeded},
        {"exit 3", {"sh", "-c", "exit 3"}, LaunchOutcome::Failed},
        {"killed", {"sh", "-c", "kill -TERM $$"}, LaunchOutcome::Failed},
        {"not installed", {"orvalis-no-such-program"}, LaunchOutcome::Failed},
        {"absolute path", {"/bin/true"}, LaunchOutcome::Succeeded},
        // Arguments arrive as given, nothing split or interpreted on the way.
        {"arguments",
         {"sh", "-c", R"(test "$#" = 2 && test "$1" = 'a b"c' && test "$2" = '$HOME;*')", "sh",
          "a b\"c", "$HOME;*"},
         LaunchOutcome::Succeeded},
        {"stdin is empty", {"sh", "-c", "! read line"}, LaunchOutcome::Succeeded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> arguments(c.command.begin() + 1, c.command.end());
        EXPECT_EQ(LaunchProgram(c.command[0], arguments, 10s), c.outcome);
    }
}

// A handler that stays in the foreground with the browser it started must neither hold the caller
// up beyond the wait nor linger as a zombie once it ends.
TEST(LaunchProgram, AProgramOutlivingTheWaitGoesOnAndIsReapedWhenItEnds) {
    test::TempDir temp;
    const std::string pidFile = (temp.Path() / "pid").string();
    const auto started = std::chrono::steady_clock::now();
    // The handler outlives the wait by seconds, so that a busy machine still finds it running.
    EXPECT_EQ(LaunchProgram("sh", {"-c", "echo $$ > \"$1\"; sleep 5", "sh", pidFile}, 100ms),
              LaunchOutcome::StillRunning);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 4s);

    std::string pid;
    for (int i = 0; i < 200 && pid.empty(); ++i) {
        pid = test::ReadFile(pidFile);
        if (pid.empty()) {
            std::this_thread::sleep_for(10ms);
        }
    }
    ASSERT_FALSE(pid.empty());
    pid.erase(pid.find_last_not_of('\n') + 1);
    const std::filesystem::path process = "/proc/" + pid;
    EXPECT_TRUE(std::filesystem::exists(process));
    // A zombie keeps its /proc entry until it is reaped.
    for (int i = 0; i < 1500 && std::filesystem::exists(process); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(std::filesystem::exists(process)) << "the ended program was never reaped";
}

}  // namespace
}  // namespace orvalis
