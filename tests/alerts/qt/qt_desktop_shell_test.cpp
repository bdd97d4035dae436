#include "alerts/qt/qt_desktop_shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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
    // The handler stays for seconds beyond the wait, so that a busy machine tells the two apart.
    QtDesktopShell shell(Handler(temp, "sleep 8"), 200ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(shell.Open("/tmp/p.html"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// While the handler is waited for, the window keeps painting and its timers keep running: the
// answer comes back later as a queued call, and nothing waits for it inside the request.
TEST(QtDesktopShell, TheWindowDoesNotFreezeWhileTheHandlerIsWaitedFor) {
    test::TempDir temp;
    QtDesktopShell shell(Handler(temp, "sleep 5"), 1000ms);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(50);
    std::optional<bool> accepted;
    shell.OpenThen("/tmp/p.html", [&accepted](bool answer) { accepted = answer; });
    EXPECT_FALSE(accepted.has_value());
    EXPECT_TRUE(QTest::qWaitFor([&accepted] { return accepted.has_value(); }, 30000));
    EXPECT_TRUE(accepted.value_or(false));
    EXPECT_GE(ticks, 5);
}

// The answer is the handler's exit code, heard once the handler ends, and never before the
// request has returned: the handler here waits for a line on a pipe the test holds.
TEST(QtDesktopShell, OpenThenAnswersAfterTheRequestReturnedWithTheHandlersExitCode) {
    const struct {
        const char* exit;
        bool accepted;
    } cases[] = {{"exit 0", true}, {"exit 3", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit);
        test::TempDir temp;
        const std::filesystem::path fifo = temp.Path() / "go";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const int release = ::open(fifo.c_str(), O_RDWR);
        ASSERT_GE(release, 0);
        QtDesktopShell shell(Handler(temp, "read line <\"" + fifo.string() + "\"\n" + c.exit), 60s);
        std::vector<bool> answers;
        shell.OpenThen("http://127.0.0.1/",
                       [&answers](bool accepted) { answers.push_back(accepted); });
        EXPECT_TRUE(answers.empty());
        ASSERT_EQ(::write(release, "\n", 1), 1);
        EXPECT_TRUE(QTest::qWaitFor([&answers] { return !answers.empty(); }, 30000));
        EXPECT_EQ(answers, std::vector<bool>{c.accepted});
        ::close(release);
    }
}

}  // namespace
}  // namespace orvalis
