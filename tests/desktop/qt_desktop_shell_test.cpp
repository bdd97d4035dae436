#include "alerts/qt_desktop_shell.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/read_file.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

using namespace std::chrono_literals;

// A stand-in for xdg-open that records its arguments, one a line, and then runs `then`.
std::string Handler(const test::TempDir& temp, const std::string& then) {
    const std::filesystem::path path = temp.Path() / "handler";
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >>\"" << (temp.Path() / "log").string()
                        << "\"\n"
                        << then << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
}

TEST(QtDesktopShell, TheHandlerGetsTheFileOrAddressAndItsExitCodeDecides) {
    struct Case {
        const char* then;
        std::string request;
        std::string handed;
        bool accepted;
    };
    const Case cases[] = {
        {"exit 0", "/tmp/a page/temp_webtool_help.html",
         "file:///tmp/a%20page/temp_webtool_help.html", true},
        {"exit 0", "http://127.0.0.1:8080/r?a=1&b=2", "http://127.0.0.1:8080/r?a=1&b=2", true},
        {"exit 3", "/tmp/temp_webtool_help.html", "file:///tmp/temp_webtool_help.html", false},
        {"exit 4", "http://127.0.0.1/", "http://127.0.0.1/", false},
        {"kill -TERM $$", "/tmp/p.html", "file:///tmp/p.html", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.then) + " " + c.request);
        test::TempDir temp;
        QtDesktopShell shell(Handler(temp, c.then), 10s);
        EXPECT_EQ(shell.Open(c.request), c.accepted);
        EXPECT_EQ(test::ReadFile((temp.Path() / "log").string()), c.handed + "\n");
    }
}

// A handler that stays with the browser it started has accepted the request; the window must
// not wait for the browser to end.
TEST(QtDesktopShell, AHandlerStillRunningAfterTheWaitHasAccepted) {
    test::TempDir temp;
    QtDesktopShell shell(Handler(temp, "sleep 2"), 200ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(shell.Open("/tmp/p.html"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
}

// While the handler is waited for, the window keeps painting and its timers keep running.
TEST(QtDesktopShell, TheWindowDoesNotFreezeWhileTheHandlerIsWaitedFor) {
    test::TempDir temp;
    QtDesktopShell shell(Handler(temp, "sleep 5"), 1000ms);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(50);
    EXPECT_TRUE(shell.Open("/tmp/p.html"));
    EXPECT_GE(ticks, 5);
}

}  // namespace
}  // namespace orvalis
