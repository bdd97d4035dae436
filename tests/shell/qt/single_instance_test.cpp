/*
 * Checks that the probe program named by ORVALIS_INSTANCE_PROBE keeps one running copy per
 * profile. A later start hands its request to that copy and then exits. The fixture gives each
 * test its own runtime folder and profile folder through environment variables. StartFirst
 * launches a long-lived child and expects it to report "first". StartAgain runs a later copy to
 * its end and returns its output line. NextLine reads what the running copy reports it was asked,
 * so each later start is normally followed by one NextLine on the running copy.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Upper bound in milliseconds for every read and wait, so a child that misbehaves fails the test
// instead of hanging it.
constexpr int kHangGuardMs = 20000;

// Copies of the program share one private runtime folder; each profile is a folder of its own.
class SingleInstance : public testing::Test {
   protected:
    // The profile a copy belongs to follows configHome, while every copy in one test shares the
    // fixture's runtime folder for its lock and socket.
    std::vector<std::string> EnvironmentOf(const fs::path& configHome) const {
        return {"XDG_RUNTIME_DIR=" + runtime_.Path().string(),
                "XDG_CONFIG_HOME=" + configHome.string()};
    }

    // Starts a copy that is expected to be the first; it stays up until the test ends.
    std::unique_ptr<test::ChildProcess> StartFirst(const fs::path& configHome) const {
        // Uses EXPECT rather than ASSERT, so the child is returned and the test goes on even when
        // it did not report "first".
        auto first = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{ORVALIS_INSTANCE_PROBE}, EnvironmentOf(configHome));
        std::string line;
        // On a timeout the line stays empty, so the check below fails as well and shows what was
        // read.
        EXPECT_TRUE(first->ReadLine(line, kHangGuardMs));
        EXPECT_EQ(line, "first");
        return first;
    }

    // Runs a later copy to its end: its one line, and whether it ended with code 0.
    std::string StartAgain(const fs::path& configHome, bool* exitedWithZero = nullptr) const {
        // A copy killed by a signal fails WIFEXITED, so it never counts as exiting with zero.
        int status = 0;
        std::string output =
            test::RunProgram({ORVALIS_INSTANCE_PROBE}, &status, EnvironmentOf(configHome));
        if (exitedWithZero) {
            *exitedWithZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        // Strips one trailing newline, so "other-shown\n" compares as "other-shown".
        if (!output.empty() && output.back() == '\n') {
            output.pop_back();
        }
        return output;
    }

    static std::string NextLine(test::ChildProcess& child) {
        std::string line;
        // A timeout yields "(nothing)", which shows up as a readable mismatch instead of an empty
        // string.
        return child.ReadLine(line, kHangGuardMs) ? line : "(nothing)";
    }

    // Looks only at direct entries of the runtime folder whose extension is ".lock".
    std::vector<fs::path> LockFiles() const {
        std::vector<fs::path> locks;
        for (const auto& entry : fs::directory_iterator(runtime_.Path())) {
            if (entry.path().extension() == ".lock") {
                locks.push_back(entry.path());
            }
        }
        return locks;
    }

    // Fresh folders for each test, so locks and sockets from one test never meet another.
    test::TempDir runtime_;
    test::TempDir profile_;
};

TEST_F(SingleInstance, EachLaterStartShowsTheRunningCopyAndLeaves) {
    auto first = StartFirst(profile_.Path());
    // Three rounds: each later start must print "other-shown" and exit with 0, and the first copy
    // must report exactly one "show" per start.
    for (int start = 0; start < 3; ++start) {
        bool exitedWithZero = false;
        EXPECT_EQ(StartAgain(profile_.Path(), &exitedWithZero), "other-shown");
        EXPECT_TRUE(exitedWithZero);
        EXPECT_EQ(NextLine(*first), "show");
    }
}

TEST_F(SingleInstance, CopiesStartedTogetherAgreeOnOneFirst) {
    constexpr int kCopies = 4;
    std::vector<std::unique_ptr<test::ChildProcess>> copies;
    // All four are launched before any output is read, so they race for the lock.
    for (int i = 0; i < kCopies; ++i) {
        copies.push_back(std::make_unique<test::ChildProcess>(
            std::vector<std::string>{ORVALIS_INSTANCE_PROBE}, EnvironmentOf(profile_.Path())));
    }
    test::ChildProcess* first = nullptr;
    int shown = 0;
    for (auto& copy : copies) {
        // Each read waits up to the guard, so reading the copies in launch order does not depend
        // on which one answers first.
        const std::string line = NextLine(*copy);
        if (line == "first") {
            EXPECT_EQ(first, nullptr) << "two copies took the lock";
            first = copy.get();
        } else {
            EXPECT_EQ(line, "other-shown");
            // Adds one only for a matching line, so a wrong answer leaves shown short of kCopies -
            // 1.
            shown += line == "other-shown";
        }
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(shown, kCopies - 1);
    // The winner must report one "show" for each copy that deferred to it.
    for (int i = 0; i < shown; ++i) {
        EXPECT_EQ(NextLine(*first), "show");
    }
}

TEST_F(SingleInstance, ALockLeftByAKilledCopyIsTakenOver) {
    {
        // The inner block destroys the killed child's handle before the next copy starts.
        auto crashed = StartFirst(profile_.Path());
        // SIGKILL gives the copy no chance to remove its lock file, leaving a stale lock behind.
        crashed->Kill(SIGKILL);
        crashed->Wait();
    }
    ASSERT_EQ(LockFiles().size(), 1u) << "the killed copy's lock should still be there";

    auto next = StartFirst(profile_.Path());
    // The new copy listens in place of the dead one's socket.
    EXPECT_EQ(StartAgain(profile_.Path()), "other-shown");
    EXPECT_EQ(NextLine(*next), "show");
}

TEST_F(SingleInstance, AnOldLockOfARunningCopyStillHolds) {
    auto first = StartFirst(profile_.Path());
    const auto locks = LockFiles();
    ASSERT_EQ(locks.size(), 1u);
    // As if the copy had run for a day.
    const auto dayAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // Backdates the lock file by 24 hours; the running copy must still win, so the age of the file
    // alone must not make a lock stale.
    fs::last_write_time(locks[0], dayAgo);

    EXPECT_EQ(StartAgain(profile_.Path()), "other-shown");
    EXPECT_EQ(NextLine(*first), "show");
}

TEST_F(SingleInstance, EachProfileFolderHasItsOwnCopy) {
    test::TempDir other;
    auto first = StartFirst(profile_.Path());
    auto otherFirst = StartFirst(other.Path());

    EXPECT_EQ(StartAgain(other.Path()), "other-shown");
    EXPECT_EQ(NextLine(*otherFirst), "show");

    // Another spelling of the same folder is the same profile, even before the folder exists.
    const fs::path link = other.Path() / "link";
    fs::create_directory_symlink(profile_.Path(), link);
    // link/./../link resolves to link, which points at profile_, so this start must reach the
    // first copy.
    EXPECT_EQ(StartAgain(link / "." / ".." / "link"), "other-shown");
    EXPECT_EQ(NextLine(*first), "show");

    const fs::path missing = profile_.Path() / "not-yet";
    // A profile folder that does not exist yet still gets a copy; reaching it through the symlink
    // must find the same one.
    auto firstOfMissing = StartFirst(missing);
    EXPECT_EQ(StartAgain(link / "not-yet"), "other-shown");
    EXPECT_EQ(NextLine(*firstOfMissing), "show");
}

TEST_F(SingleInstance, ACopyThatDoesNotAnswerFailsALaterStartInBoundedTime) {
    auto first = StartFirst(profile_.Path());
    // SIGSTOP freezes the copy while it still holds the lock and socket, so it can accept nothing
    // and answer nothing.
    first->Kill(SIGSTOP);

    const auto started = Clock::now();
    bool exitedWithZero = true;
    // Starts true so that only a finished run can clear it.
    EXPECT_EQ(StartAgain(profile_.Path(), &exitedWithZero), "failed");
    const auto waited = Clock::now() - started;
    EXPECT_FALSE(exitedWithZero);
    // It gives a copy that is starting up some seconds to answer, but not forever.
    EXPECT_GE(waited, std::chrono::seconds(2));
    EXPECT_LT(waited, std::chrono::seconds(10));
    // Resumes the copy so it is not left stopped.
    first->Kill(SIGCONT);
}

TEST_F(SingleInstance, ALaterStartHandsItsActivationTokenToTheRunningCopy) {
    struct Case {
        std::string token;
        std::string request;  // as the first copy reports it
    };
    const std::vector<Case> cases = {
        {"7f3c2a90-launcher_1.2", "show 7f3c2a90-launcher_1.2"},
        {"", "show"},
        {"two words", "show"},            // not a token: the window still comes
        {std::string(300, 'x'), "show"},  // longer than any compositor hands out
    };
    auto first = StartFirst(profile_.Path());
    for (const Case& c : cases) {
        // Only the first 30 characters go into the trace, which keeps the 300-character case
        // readable.
        SCOPED_TRACE(c.token.substr(0, 30));
        std::vector<std::string> environment = EnvironmentOf(profile_.Path());
        environment.push_back("XDG_ACTIVATION_TOKEN=" + c.token);
        int status = 0;
        EXPECT_EQ(test::RunProgram({ORVALIS_INSTANCE_PROBE}, &status, environment),
                  "other-shown\n");
        // Only a token the probe accepts is reported after "show"; an empty one, one with a space,
        // or one of 300 characters comes through as a bare "show".
        EXPECT_EQ(NextLine(*first), c.request);
    }
}

TEST_F(SingleInstance, ACopyFromBeforeTokensIsStillAskedToShow) {
    // The running copy holds the lock but answers only the bare request, as copies did before
    // activation tokens were handed over.
    auto first = StartFirst(profile_.Path());
    // The stopped copy keeps the lock, so the later start still treats the profile as taken while
    // the thread below answers in its place.
    first->Kill(SIGSTOP);
    fs::path socketPath;
    for (const auto& entry : fs::directory_iterator(runtime_.Path())) {
        if (entry.path().extension() == ".socket") {
            socketPath = entry.path();
        }
    }
    ASSERT_FALSE(socketPath.empty());
    // The socket file is removed so that QLocalServer can listen at the same path.
    fs::remove(socketPath);
    std::vector<std::string> requests;
    std::thread older([&] {
        QLocalServer server;
        if (!server.listen(QString::fromStdString(socketPath.string()))) {
            return;
        }
        // Serves connections until none arrives within the guard time.
        while (server.waitForNewConnection(kHangGuardMs)) {
            QLocalSocket* socket = server.nextPendingConnection();
            // A connection may arrive before its request line, so the thread waits for the data
            // first.
            if (!socket->canReadLine()) {
                socket->waitForReadyRead(kHangGuardMs);
            }
            const QByteArray request = socket->readLine(64);
            requests.push_back(request.toStdString());
            // Only the bare request is answered; any other request is dropped by disconnecting, so
            // the later copy must retry with "show".
            if (request == "show\n") {
                socket->write("shown\n");
                socket->waitForBytesWritten(kHangGuardMs);
                socket->disconnectFromServer();
                delete socket;
                return;
            }
            socket->disconnectFromServer();
            delete socket;
        }
    });
    std::vector<std::string> environment = EnvironmentOf(profile_.Path());
    environment.push_back("XDG_ACTIVATION_TOKEN=token-1");
    int status = 0;
    const std::string output = test::RunProgram({ORVALIS_INSTANCE_PROBE}, &status, environment);
    // Joining before the checks makes the thread's writes to requests visible here without a lock.
    older.join();
    EXPECT_EQ(output, "other-shown\n");
    // The token request comes first, then the bare retry once it goes unanswered.
    EXPECT_EQ(requests, (std::vector<std::string>{"show token-1\n", "show\n"}));
    first->Kill(SIGCONT);
}

// Without a session's runtime folder the lock and the socket go to a folder only this user can
// enter, never straight into the shared temporary folder; a folder of that name that others can
// enter is passed over.
TEST_F(SingleInstance, WithoutARuntimeFolderTheLockAndSocketStayInAPrivateFolder) {
    test::TempDir temporary;
    test::TempDir cache;
    // An empty XDG_RUNTIME_DIR stands for a session without a runtime folder.
    const std::vector<std::string> environment = {
        "XDG_RUNTIME_DIR=", "TMPDIR=" + temporary.Path().string(),
        "XDG_CACHE_HOME=" + cache.Path().string(), "XDG_CONFIG_HOME=" + profile_.Path().string()};
    // The folder name carries the user id, so each user gets a folder of their own.
    const std::string folderName = "orvalis-pro-" + std::to_string(getuid());
    const auto lockIn = [](const fs::path& folder) {
        if (!fs::is_directory(folder)) {
            return false;
        }
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() == ".lock") {
                return true;
            }
        }
        return false;
    };
    const auto privateFolder = [](const fs::path& folder) {
        struct stat status {};
        // lstat rather than stat, so a symlink to a directory is not taken for the folder; the
        // mode must be exactly 0700.
        return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
               (status.st_mode & 0777) == 0700;
    };

    for (const bool takenByOthers : {false, true}) {
        SCOPED_TRACE(takenByOthers ? "a folder of that name open to everybody" : "no folder yet");
        // Both candidate folders are cleared before each round, so the previous round's lock does
        // not count.
        fs::remove_all(temporary.Path() / folderName);
        fs::remove_all(cache.Path() / folderName);
        if (takenByOthers) {
            fs::create_directory(temporary.Path() / folderName);
            // perms::all opens the folder to everybody, so the probe must pass it over and use the
            // cache folder.
            fs::permissions(temporary.Path() / folderName, fs::perms::all);
        }
        test::ChildProcess first({ORVALIS_INSTANCE_PROBE}, environment);
        EXPECT_EQ(NextLine(first), "first");
        const fs::path expected = (takenByOthers ? cache.Path() : temporary.Path()) / folderName;
        EXPECT_TRUE(privateFolder(expected)) << expected;
        EXPECT_TRUE(lockIn(expected)) << expected;
        if (takenByOthers) {
            // The folder open to others must not receive the lock.
            EXPECT_FALSE(lockIn(temporary.Path() / folderName));
        }
        int status = 0;
        EXPECT_EQ(test::RunProgram({ORVALIS_INSTANCE_PROBE}, &status, environment),
                  "other-shown\n");
        // The running copy is ended so that the next round starts with no copy holding the
        // profile.
        first.Kill(SIGKILL);
        first.Wait();
    }
}

}  // namespace
}  // namespace orvalis
