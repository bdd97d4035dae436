// The keyring store against a real keyring: a private D-Bus session with its own unlocked keyring
// daemon in a temporary home, driven through a child program so the keyring's connection never
// reaches the user's own session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;

constexpr int kHangGuardMs = 20000;

// A password that a shell, a text conversion or a line format could spoil.
const std::string kAwkward = "two words \"dq\" 'sq' \\ $HOME ; ü € 🔑";

// The full path of `name` on PATH, or empty.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return {};
}

// Every line the child prints until it ends (or stays silent past the guard).
std::vector<std::string> Lines(test::ChildProcess& child, int guardMs = kHangGuardMs) {
    std::vector<std::string> lines;
    std::string line;
    while (child.ReadLine(line, guardMs)) {
        lines.push_back(line);
    }
    return lines;
}

// The files under `folder` whose bytes contain `text`.
std::vector<std::string> FilesHolding(const fs::path& folder, const std::string& text) {
    // The keyring daemon may still make and remove files of its own while this looks; a walk that
    // lost its way in a folder that went away starts again.
    for (int walk = 0; walk < 5; ++walk) {
        std::vector<std::string> holding;
        std::error_code error;
        for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            std::error_code gone;
            if (!entry->is_regular_file(gone)) {
                continue;
            }
            if (test::ReadFile(entry->path()).find(text) != std::string::npos) {
                holding.push_back(entry->path().string());
            }
        }
        if (!error) {
            return holding;
        }
    }
    ADD_FAILURE() << folder << " kept changing while it was searched";
    return {};
}

// The environment of a child with `home` as its home and runtime folder, and no desktop of the
// user's: no display, no desktop name (which would pick the desktop's own wallet), no bus.
std::vector<std::string> PrivateEnvironment(const fs::path& home) {
    return {"HOME=" + home.string(),
            "XDG_RUNTIME_DIR=" + home.string(),
            "XDG_CONFIG_HOME=",
            "XDG_DATA_HOME=",
            "XDG_CACHE_HOME=",
            "XDG_CURRENT_DESKTOP=",
            "DESKTOP_SESSION=",
            "KDE_FULL_SESSION=",
            "DISPLAY=",
            "WAYLAND_DISPLAY=",
            "DBUS_SESSION_BUS_ADDRESS="};
}

// Runs bash `script` in a private D-Bus session whose keyring is unlocked. The script finds the
// probe in $1 and the probe's commands after it; `shift` leaves them in "$@".
class KeyringSession : public testing::Test {
   protected:
    void SetUp() override {
        session_ = FindProgram("dbus-run-session");
        if (session_.empty()) {
            GTEST_SKIP() << "dbus-run-session is not installed";
        }
        if (FindProgram("gnome-keyring-daemon").empty()) {
            GTEST_SKIP() << "gnome-keyring-daemon is not installed";
        }
    }

    std::unique_ptr<test::ChildProcess> Start(const std::string& script,
                                              const std::vector<std::string>& commands) {
        std::vector<std::string> argv{
            session_,
            "--",
            "bash",
            "-c",
            "printf %s unlock-me | gnome-keyring-daemon --unlock --components=secrets"
            " >/dev/null || exit 3\n"
            // The first request starts the keyring service when the daemon has not claimed its
            // name yet; afterwards the name's owner is the unlocked keyring.
            "secret-tool search --all server none >/dev/null 2>&1\n"
            "probe=$1; shift\n" +
                script,
            "keyring-session",
            ORVALIS_KEYRING_PROBE};
        argv.insert(argv.end(), commands.begin(), commands.end());
        return std::make_unique<test::ChildProcess>(argv, PrivateEnvironment(home_.Path()), true);
    }

    std::string session_;
    test::TempDir home_;
};

TEST_F(KeyringSession, PasswordsGoToTheKeyringUnderTheServiceAndNowhereElse) {
    if (FindProgram("secret-tool").empty()) {
        GTEST_SKIP() << "secret-tool is not installed";
    }
    auto child = Start(
        "\"$probe\" \"$@\" || exit $?\n"
        "echo ---\n"
        "secret-tool search --all server 'Orvalis Pro' 2>&1 | grep -e '^secret' -e '^attribute'",
        {"write", "ann@mail.test", kAwkward, "read", "ann@mail.test",  //
         "write", "bob@mail.test", "first of bob", "write", "bob@mail.test", "second of bob",
         "read", "bob@mail.test", "read", "nobody@mail.test"});
    const std::vector<std::string> expected{
        "kept", "found " + kAwkward, "kept", "kept", "found second of bob", "not-stored", "---"};
    std::vector<std::string> lines = Lines(*child);
    EXPECT_EQ(child->Wait(), 0) << child->ReadErrors();
    ASSERT_GE(lines.size(), expected.size()) << child->ReadErrors();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);

    // The keyring's own tool finds one item per account, filed under the service, the second
    // write having replaced the first.
    std::multiset<std::string> items(lines.begin() + expected.size(), lines.end());
    EXPECT_EQ(items.count("secret = " + kAwkward), 1u);
    EXPECT_EQ(items.count("secret = second of bob"), 1u);
    EXPECT_EQ(items.count("secret = first of bob"), 0u);
    EXPECT_EQ(items.count("attribute.user = ann@mail.test"), 1u);
    EXPECT_EQ(items.count("attribute.user = bob@mail.test"), 1u);
    EXPECT_EQ(items.count("attribute.server = Orvalis Pro"), 2u);

    EXPECT_TRUE(fs::exists(home_.Path() / ".local/share/keyrings"));
    for (const std::string& password : {kAwkward, std::string("second of bob")}) {
        EXPECT_EQ(FilesHolding(home_.Path(), password), std::vector<std::string>{});
    }
}

// The read on the dropped store must not answer (its handler would print "answered"); the
// store's later requests still go through.
TEST_F(KeyringSession, AnswerComingAfterItsStoreIsGoneIsDropped) {
    auto child =
        Start("\"$probe\" \"$@\"", {"write", "ann@mail.test", "kept one", "drop", "ann@mail.test",
                                    "read", "ann@mail.test", "wait", "200"});
    EXPECT_EQ(Lines(*child),
              (std::vector<std::string>{"kept", "dropped", "found kept one", "waited"}));
    EXPECT_EQ(child->Wait(), 0) << child->ReadErrors();
}

// A keyring that does not answer (here: its daemon stopped, as it may sit waiting on an unlock
// prompt) leaves the asking thread and its event loop running.
TEST_F(KeyringSession, KeyringThatDoesNotAnswerLeavesTheCallerFree) {
    auto child = Start(
        "owner=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus"
        " /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID"
        " string:org.freedesktop.secrets) || exit 4\n"
        "pid=${owner##* }\n"
        "kill -STOP \"$pid\"\n"
        "\"$probe\" \"$@\"; status=$?\n"
        "kill -CONT \"$pid\"\n"
        "exit $status",
        {"ask", "ann@mail.test", "wait", "300"});
    EXPECT_EQ(Lines(*child), (std::vector<std::string>{"returned", "waited"}));
    EXPECT_EQ(child->Wait(), 0) << child->ReadErrors();
}

// Without any keyring, reads say so and writes are not kept, soon enough for a dialog to wait
// on, and the password is not put anywhere in its place.
TEST(KeyringPasswordStore, WithoutAKeyringReadsAreUnavailableAndWritesNotKept) {
    for (const bool busAddressGiven : {true, false}) {
        SCOPED_TRACE(busAddressGiven);
        test::TempDir home;
        std::vector<std::string> environment = PrivateEnvironment(home.Path());
        if (busAddressGiven) {
            environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" +
                                  (home.Path() / "no-bus").string());
        }
        test::ChildProcess child(
            {ORVALIS_KEYRING_PROBE,  //
             "read", "ann@mail.test", "write", "ann@mail.test", kAwkward, "read", "ann@mail.test"},
            environment, true);
        EXPECT_EQ(Lines(child, 10000),
                  (std::vector<std::string>{"unavailable", "not-kept", "unavailable"}));
        EXPECT_EQ(child.Wait(), 0) << child.ReadErrors();
        EXPECT_EQ(FilesHolding(home.Path(), kAwkward), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace orvalis
