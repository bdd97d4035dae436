// The program's commands without a window, run as the user runs them: the real orvalis-pro as a
// child process, its pages and reference sites served by local servers in a private network.
// Long because the private network, the profiles and the window's copy are set up here.
#include "shell/qt/command_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/page_probe.h"
#include "engine/reference_sites.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/python_helper.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using test::HttpResponse;
using test::HttpTestServer;

// Milliseconds to wait for a line from a child before the test fails instead of hanging.
constexpr int kHangGuardMs = 20000;
constexpr const char* kOldBody = "<html>old content</html>";

// What a run of the program came to.
struct ProgramRun {
    // Stays -1 when the program did not exit normally or its result could not be read back.
    int code = -1;
    std::string out;
    std::string errors;
};

FingerprintWords FingerprintOf(const std::string& content) {
    FingerprintWords words{};
    UpdateFingerprint(content, words);
    return words;
}

// A profile file as the program writes it: the sites with the fingerprint of the old page.
std::string ProfileText(const std::vector<std::string>& addresses) {
    // Settings with change checking on and the site count, then a Site<i> section per address with
    // URL and C1 to C4 of kOldBody; no Status, so every row starts unmarked.
    std::string text =
        "[Settings]\nCheckForChanges=1\nNumSites=" + std::to_string(addresses.size()) + "\n";
    const FingerprintWords words = FingerprintOf(kOldBody);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        text += "\n[Site" + std::to_string(i) + "]\nURL=" + addresses[i] + "\n";
        for (std::size_t k = 0; k < words.size(); ++k) {
            text += "C" + std::to_string(k + 1) + "=" + std::to_string(words[k]) + "\n";
        }
    }
    return text;
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Every run gets a home of its own: no display, no session bus, no profile but the one given.
class Commands : public testing::Test {
   protected:
    // Display, Wayland, platform and session bus variables are set empty; the config folder lies
    // under the private home, so UsersProfile resolves there.
    std::vector<std::string> Environment() const {
        return {"HOME=" + home_.Path().string(),
                "XDG_CONFIG_HOME=" + (home_.Path() / "config").string(),
                "XDG_RUNTIME_DIR=" + home_.Path().string(),
                "DISPLAY=",
                "WAYLAND_DISPLAY=",
                "QT_QPA_PLATFORM=",
                "DBUS_SESSION_BUS_ADDRESS="};
    }

    // The program path goes in front as the first argument; the code is the exit status, or -1
    // when a signal ended the run.
    ProgramRun Program(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), ORVALIS_PROGRAM);
        ProgramRun run;
        int status = 0;
        run.out = test::RunProgram(arguments, &status, Environment(), &run.errors);
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // Overwrites the same file on each call, so each case starts from a fresh profile.
    fs::path Profile(const std::vector<std::string>& addresses) const {
        const fs::path path = home_.Path() / "profile.conf";
        WriteFile(path, ProfileText(addresses));
        return path;
    }

    // The profile the program uses when no --profile is given, as the last test shows by exporting
    // from it.
    fs::path UsersProfile() const { return home_.Path() / "config/Quennet/Orvalis Pro.conf"; }

    test::TempDir home_;
};

// Runs `body` in a child process with a network and a file system view of its own: only the
// loopback device, and /etc/hosts replaced by `hosts`. What it returns comes back as a ProgramRun;
// a run that could not set this up comes back with code 77.
ProgramRun InPrivateNetwork(const std::string& hosts, const fs::path& folder,
                            const std::function<ProgramRun()>& body) {
    // Written before the fork so the child can bind it over /etc/hosts.
    const fs::path hostsFile = folder / "hosts";
    WriteFile(hostsFile, hosts);
    int ends[2];
    // Without a pipe nothing can come back; the result keeps code -1.
    if (::pipe(ends) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        ifreq loopback{};
        std::snprintf(loopback.ifr_name, IFNAMSIZ, "lo");
        // Only root can unshare; otherwise device stays -1 and the child exits with 77. The new
        // network namespace holds only a loopback device, and that device is down.
        const int device = (::geteuid() == 0 && ::unshare(CLONE_NEWNET | CLONE_NEWNS) == 0)
                               ? ::socket(AF_INET, SOCK_DGRAM, 0)
                               : -1;
        // Mounts are made private first so the /etc/hosts bind stays in the child's mount
        // namespace and does not reach the host.
        if (device < 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(hostsFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
            ::ioctl(device, SIOCGIFFLAGS, &loopback) != 0 ||
            (loopback.ifr_flags |= IFF_UP, ::ioctl(device, SIOCSIFFLAGS, &loopback)) != 0) {
            ::_exit(77);
        }
        // body runs inside the namespaces, so the servers it starts listen on this namespace's
        // loopback.
        const ProgramRun run = body();
        // Fields are joined by the 0x1f separator: the code, standard output, then everything else
        // as errors.
        const std::string message =
            std::to_string(run.code) + '\x1f' + run.out + '\x1f' + run.errors;
        // _exit keeps the forked copy from running exit handlers or destructors inherited from the
        // test process.
        const bool sent = ::write(ends[1], message.data(), message.size()) ==
                          static_cast<ssize_t>(message.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(ends[1]);
    std::string message;
    char buffer[4096];
    ssize_t got = 0;
    // Reads until end of file, which comes only after the child exits, because the parent closed
    // its own write end before reading.
    while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) {
        message.append(buffer, got);
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ProgramRun run;
    // Checked first: a child that could not set up wrote no message.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        run.code = 77;
        return run;
    }
    const std::size_t first = message.find('\x1f');
    const std::size_t second = message.find('\x1f', first + 1);
    // Without both separators the child wrote nothing usable; the result keeps code -1.
    if (first == std::string::npos || second == std::string::npos) {
        return run;
    }
    // For the message "0", separator, "abc", separator, the code is 0, out is "abc" and errors is
    // empty.
    run.code = std::stoi(message.substr(0, first));
    run.out = message.substr(first + 1, second - first - 1);
    run.errors = message.substr(second + 1);
    return run;
}

TEST_F(Commands, TheExitCodeTellsAllOkChangedDownAndTheConnectionDown) {
    // The monitored host and the two reference sites the program knows by name, on loopback
    // addresses of their own; "far" hosts lie on a network this namespace has no route to.
    const std::string reachable = std::string("127.0.14.3 ") + kFirstReferenceSite + "\n" +
                                  "127.0.14.4 " + kSecondReferenceSite + "\n";
    const std::string unreachable = std::string("10.77.0.3 ") + kFirstReferenceSite + "\n" +
                                    "10.77.0.4 " + kSecondReferenceSite + "\n";
    // site.test answers on loopback, nothing listens on silent.test, and far.test lies on the
    // unrouted network.
    const std::string sites = "127.0.14.2 site.test\n127.0.14.9 silent.test\n10.77.0.2 far.test\n";
    struct Case {
        const char* name;
        std::vector<std::string> pages;
        std::string references;
        std::vector<std::string> statuses;
        int code;
    };
    // Codes 0, 1, 2 and 3 follow the worst row; a CHANGED row next to SERVER DOWN still gives 2.
    const Case cases[] = {
        {"all OK", {"http://site.test/fine", "http://site.test/also"}, reachable, {"OK", "OK"}, 0},
        {"one changed",
         {"http://site.test/fine", "http://site.test/new"},
         reachable,
         {"OK", "CHANGED"},
         1},
        {"one page missing",
         {"http://site.test/fine", "http://site.test/gone"},
         reachable,
         {"OK", "Page Not Found"},
         2},
        {"one server down, both reference sites up",
         {"http://site.test/new", "http://silent.test/"},
         reachable,
         {"CHANGED", "SERVER DOWN"},
         2},
        {"the connection down",
         {"http://far.test/", "http://site.test/gone"},
         unreachable,
         {"No Connection", "Page Not Found"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path profile = Profile(c.pages);
        const std::string before = test::ReadFile(profile.string());
        // The servers are made inside the lambda so they listen within the child's namespace; they
        // stop when it returns.
        const ProgramRun run = InPrivateNetwork(sites + c.references, home_.Path(), [&] {
            // /gone is not served here, and the cases expect "Page Not Found" for it.
            HttpTestServer site("127.0.14.2", 80);
            site.Serve("/", HttpResponse::Ok("root"));
            site.Serve("/fine", HttpResponse::Ok(kOldBody));
            site.Serve("/also", HttpResponse::Ok(kOldBody));
            site.Serve("/new", HttpResponse::Ok("<html>new content</html>"));
            HttpTestServer first("127.0.14.3", 80);
            first.Serve("/", HttpResponse::Ok("one"));
            HttpTestServer second("127.0.14.4", 80);
            second.Serve("/", HttpResponse::Ok("two"));
            return Program({"--check-once", "--profile", profile.string()});
        });
        // 77 means no private network could be set up, which needs root, so the case is skipped
        // and not failed.
        if (run.code == 77) {
            GTEST_SKIP() << "no private network namespace (needs root)";
        }
        EXPECT_EQ(run.code, c.code) << run.out << run.errors;
        EXPECT_EQ(run.errors, "");
        // Each row prints as address, tab, status; searching for that prefix also matches an OK
        // status followed by a time.
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            EXPECT_NE(run.out.find(c.pages[i] + "\t" + c.statuses[i]), std::string::npos)
                << c.pages[i] << " in\n"
                << run.out;
        }
        // Without --save the profile stays as it was, byte for byte.
        EXPECT_EQ(test::ReadFile(profile.string()), before);
    }
}

// One changed page and one silent server: the failure outranks the change, so the code is 2.
TEST_F(Commands, JsonMetricsAndSaveAfterOnePass) {
    const fs::path profile = Profile({"http://site.test/new", "http://silent.test/"});
    const fs::path metrics = home_.Path() / "orvalis.prom";
    const std::string hosts = std::string("127.0.14.2 site.test\n127.0.14.9 silent.test\n") +
                              "127.0.14.3 " + kFirstReferenceSite + "\n127.0.14.4 " +
                              kSecondReferenceSite + "\n";
    const ProgramRun run = InPrivateNetwork(hosts, home_.Path(), [&] {
        HttpTestServer site("127.0.14.2", 80);
        site.Serve("/", HttpResponse::Ok("root"));
        site.Serve("/new", HttpResponse::Ok("<html>new content</html>"));
        HttpTestServer first("127.0.14.3", 80);
        first.Serve("/", HttpResponse::Ok("one"));
        HttpTestServer second("127.0.14.4", 80);
        second.Serve("/", HttpResponse::Ok("two"));
        return Program({"--check-once", "--json", "--save", "--metrics", metrics.string(),
                        "--profile", profile.string()});
    });
    if (run.code == 77) {
        GTEST_SKIP() << "no private network namespace (needs root)";
    }
    EXPECT_EQ(run.code, 2) << run.errors;
    const fs::path json = home_.Path() / "result.json";
    WriteFile(json, run.out);
    // The output is written to a file so the Python helper can check the JSON's shape.
    EXPECT_EQ(test::RunPythonHelper("check_result_shape.py", {json.string()}), "ok\n") << run.out;
    // A changed page still answered, so its outcome comes with an empty reason and status 200.
    EXPECT_NE(run.out.find("\"outcome\": \"changed\", \"reason\": \"\", \"httpStatus\": 200"),
              std::string::npos)
        << run.out;

    // The gauge reads 1 for the page that answered, changed or not, and 0 for the silent server.
    const std::string figures = test::ReadFile(metrics.string());
    EXPECT_NE(figures.find("orvalis_site_up{address=\"http://site.test/new\"} 1"),
              std::string::npos)
        << figures;
    EXPECT_NE(figures.find("orvalis_site_up{address=\"http://silent.test/\"} 0"),
              std::string::npos);
    // Checked with promtool only where it is installed.
    if (fs::exists("/usr/bin/promtool")) {
        int status = 0;
        std::string errors;
        // The shell gets the metrics path as $0 and feeds the file to promtool's standard input.
        test::RunProgram(
            {"/bin/sh", "-c", "exec promtool check metrics < \"$0\"", metrics.string()}, &status,
            {}, &errors);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
    }

    // --save keeps what survives a restart: the CHANGED mark and the new page's fingerprint.
    const std::string saved = test::ReadFile(profile.string());
    // With --save the CHANGED mark and the fingerprint of the new page reach the profile.
    EXPECT_NE(saved.find("Status=CHANGED"), std::string::npos) << saved;
    const FingerprintWords words = FingerprintOf("<html>new content</html>");
    EXPECT_NE(saved.find("C1=" + std::to_string(words[0])), std::string::npos) << saved;
}

TEST_F(Commands, UsageDataAndMissingFilesHaveTheirOwnCodesAndOneLine) {
    const fs::path damaged = home_.Path() / "damaged.conf";
    // The section header lacks its closing bracket.
    WriteFile(damaged, "[Settings\nNumSites=1\n");
    const fs::path binary = home_.Path() / "binary.conf";
    // The length is given because the bytes hold a NUL that would end a plain string literal.
    WriteFile(binary, std::string("\x7f"
                                  "ELF\0\x01\x02\xff",
                                  8));
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string error;  // the start of the one line on standard error
    };
    // Codes by kind: 64 for wrong use of options, 65 for unreadable content or a refused address,
    // 66 for a missing file.
    const Case cases[] = {
        {{"--frobnicate"}, 64, "orvalis-pro: unknown option '--frobnicate'"},
        {{"--check-once", "--profile"}, 64, "orvalis-pro: option --profile needs a file name"},
        {{"--check-once", "--profile", damaged.string()}, 65, "orvalis-pro: " + damaged.string()},
        {{"--check-once", "--profile", binary.string()}, 65, "orvalis-pro: " + binary.string()},
        {{"--check-once", "--profile", "/nonexistent/p.conf"},
         66,
         "orvalis-pro: /nonexistent/p.conf: no such profile"},
        {{"--import", "/nonexistent/list.txt"}, 66, "orvalis-pro: "},
        {{"--import", damaged.string()}, 65, "orvalis-pro: "},
        {{"--add", "javascript:alert(1)"}, 65, "orvalis-pro: not an address: 'javascript:"},
        {{"--export", (home_.Path() / "list.dat").string()}, 64, "orvalis-pro: cannot tell"},
    };
    for (const Case& c : cases) {
        // Labels each case by its first and last argument.
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        const ProgramRun run = Program(c.arguments);
        EXPECT_EQ(run.code, c.code) << run.errors;
        EXPECT_EQ(run.out, "");
        // rfind from position 0 checks that the error text starts with the expected words.
        EXPECT_EQ(run.errors.rfind(c.error, 0), 0u) << run.errors;
        const auto lines = std::count(run.errors.begin(), run.errors.end(), '\n');
        // A refused --add writes two lines of errors; every other case writes one.
        EXPECT_EQ(lines, c.arguments[0] == "--add" ? 2 : 1) << run.errors;
    }
    // None of the failed commands may create the user's profile or the export file.
    EXPECT_FALSE(fs::exists(UsersProfile()));
    EXPECT_FALSE(fs::exists(home_.Path() / "list.dat"));

    const ProgramRun help = Program({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--check-once"), std::string::npos);
    const ProgramRun version = Program({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("orvalis-pro ", 0), 0u);
}

TEST_F(Commands, WhileTheWindowsCopyRunsWritersAreRefusedAndAddressesHandedOver) {
    WriteFile(home_.Path() / "list.txt", "http://imported.example/\n");
    fs::create_directories(UsersProfile().parent_path());
    WriteFile(UsersProfile(), ProfileText({"http://a.example/"}));
    const std::string before = test::ReadFile(UsersProfile().string());
    {
        // The probe stands in for a running window: it prints "first" once it holds the running
        // instance, then prints each handed-over address as an "add" line.
        test::ChildProcess window({ORVALIS_INSTANCE_PROBE}, Environment());
        std::string line;
        ASSERT_TRUE(window.ReadLine(line, kHangGuardMs));
        ASSERT_EQ(line, "first");

        for (const std::vector<std::string>& writer :
             {std::vector<std::string>{"--check-once", "--save"},
              std::vector<std::string>{"--import", (home_.Path() / "list.txt").string()}}) {
            const ProgramRun run = Program(writer);
            // 75 marks a command that would write the profile and is refused while the window
            // runs.
            EXPECT_EQ(run.code, 75) << writer[0];
            EXPECT_NE(run.errors.find("window is running"), std::string::npos) << run.errors;
        }
        // Reading is no writing: the list goes out while the window runs.
        EXPECT_EQ(Program({"--export", (home_.Path() / "out.txt").string()}).code, 0);
        EXPECT_EQ(test::ReadFile((home_.Path() / "out.txt").string()), "http://a.example/\n");

        // Both addresses go to the window, the second without a scheme, and are passed on as
        // typed.
        const ProgramRun add = Program({"--add", "http://new.example/", "b.example"});
        EXPECT_EQ(add.code, 0) << add.errors;
        EXPECT_EQ(add.out, "added\thttp://new.example/\nadded\tb.example\n");
        EXPECT_TRUE(window.ReadLine(line, kHangGuardMs));
        EXPECT_EQ(line, "add http://new.example/");
        EXPECT_TRUE(window.ReadLine(line, kHangGuardMs));
        EXPECT_EQ(line, "add b.example");
        // The window copy is ended here, inside its scope, before the commands run without it.
        window.Kill(SIGTERM);
    }
    // Nothing run while the window was up changed the user's profile.
    EXPECT_EQ(test::ReadFile(UsersProfile().string()), before);

    // Once the window is gone the same commands go to the profile itself.
    const ProgramRun add = Program({"--add", "http://new.example/", "http://a.example/"});
    EXPECT_EQ(add.code, 0) << add.errors;
    // An address already in the list is reported and not added a second time.
    EXPECT_EQ(add.out, "added\thttp://new.example/\nalready listed\thttp://a.example/\n");
    const ProgramRun imported = Program({"--import", (home_.Path() / "list.txt").string()});
    EXPECT_EQ(imported.code, 0) << imported.errors;
    const ProgramRun exported = Program({"--export", (home_.Path() / "out.txt").string()});
    EXPECT_EQ(exported.code, 0) << exported.errors;
    // The export lists the stored row first, then the added address, then the imported one.
    EXPECT_EQ(test::ReadFile((home_.Path() / "out.txt").string()),
              "http://a.example/\nhttp://new.example/\nhttp://imported.example/\n");
}

}  // namespace
}  // namespace orvalis
