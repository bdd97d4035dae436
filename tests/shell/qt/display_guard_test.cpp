/*
 * Runs the display probe program as a child with chosen display variables and checks its exit
 * code, standard output and standard error. Without a reachable display the probe must exit with
 * code 2 and print exactly one line naming the reason, rather than abort. With the offscreen
 * platform it must exit with 0 and print "ok". A second test starts a copy of the probe whose Qt
 * finds no plugins, to check the message for a Wayland session that lacks Qt's Wayland plugin.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

// An X display number nobody serves: neither a socket file nor an abstract socket.
std::string UnservedDisplay() {
    // Reads the socket listing once; names in it end the line, and abstract sockets carry an '@'
    // before the path.
    std::ifstream unixSockets("/proc/net/unix");
    std::stringstream listing;
    listing << unixSockets.rdbuf();
    // The loop starts at :9000 and has no upper bound; it returns the first number with neither a
    // socket file nor a listing entry.
    for (int number = 9000;; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (!std::filesystem::exists(socket) &&
            listing.str().find(socket + "\n") == std::string::npos) {
            return ":" + std::to_string(number);
        }
    }
}

struct Start {
    const char* what;
    std::vector<std::string> environment;
    // Is 2 for each refusal and 0 for the platform that needs no display.
    int exitCode;
    std::string output;
    std::string reason;  // in the one line on standard error; empty: the program starts
};

TEST(DisplayGuard, WithoutAReachableDisplayTheProgramSaysSoInOneLineAndExits) {
    const std::string unserved = UnservedDisplay();
    // Each case names all three variables, so the outcome never depends on the values in the
    // session that runs the test.
    const std::vector<Start> starts = {
        {"no display at all",
         {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
         2,
         "",
         "(DISPLAY is not set)"},
        {"an X display nobody serves",
         {"DISPLAY=" + unserved, "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
         2,
         "",
         "(could not connect to X display " + unserved + ")"},
        {"the X platform asked for without a display",
         {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"},
         2,
         "",
         "(DISPLAY is not set)"},
        {"a platform that needs no display",
         {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=offscreen"},
         0,
         "ok\n",
         ""},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.what);
        int status = 0;
        std::string errors;
        const std::string output =
            test::RunProgram({ORVALIS_DISPLAY_PROBE}, &status, start.environment, &errors);
        // An exit, never Qt's abort.
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << errors;
        EXPECT_EQ(WEXITSTATUS(status), start.exitCode) << errors;
        EXPECT_EQ(output, start.output);
        if (start.reason.empty()) {
            // A normal start must not print any part of the display message.
            EXPECT_EQ(errors.find("no display"), std::string::npos) << errors;
            continue;
        }
        const std::string line = "orvalis-pro: no display could be opened " + start.reason +
                                 "; start it from a desktop session, or set DISPLAY to a "
                                 "running X server\n";
        // Standard error is compared whole, so any extra line or a missing newline fails the test.
        EXPECT_EQ(errors, line);
    }
}

TEST(DisplayGuard, AWaylandSessionWithoutQtsWaylandPluginIsNamedAsSuch) {
    // A copy of the probe whose Qt finds no plugins at all, as where qt6-wayland is missing
    // (and the X plugin cannot help without DISPLAY).
    test::TempDir folder;
    const std::filesystem::path probe = folder.Path() / "display_probe";
    // Qt reads qt.conf from the folder of the executable, so the copy, unlike the original, is
    // steered to a plugin folder that does not exist.
    std::filesystem::copy_file(ORVALIS_DISPLAY_PROBE, probe);
    std::ofstream(folder.Path() / "qt.conf")
        << "[Paths]\nPlugins=" << (folder.Path() / "none") << "\n";
    int status = 0;
    std::string errors;
    const std::string output =
        test::RunProgram({probe.string()}, &status,
                         {"DISPLAY=", "WAYLAND_DISPLAY=wayland-0", "QT_QPA_PLATFORM="}, &errors);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << errors;
    EXPECT_EQ(WEXITSTATUS(status), 2) << errors;
    EXPECT_EQ(output, "");
    EXPECT_EQ(errors,
              "orvalis-pro: no display could be opened (WAYLAND_DISPLAY is set, but Qt's Wayland "
              "plugin is not installed); install the package qt6-wayland, or set DISPLAY to a "
              "running X server\n");
}

}  // namespace
}  // namespace orvalis
