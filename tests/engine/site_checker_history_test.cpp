// What the checker hands to its history, and how it copes when the history cannot be written:
// long because every fault (a failing write, a full disk, the own connection down) needs a pass.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "checker_fixture.h"
#include "engine/check_history.h"
#include "engine/site_status.h"
#include "history/history_store.h"
#include "support/temp_dir.h"
#include "support/test_authority.h"
#include "support/tls_test_server.h"

namespace orvalis::test {
namespace {

namespace fs = std::filesystem;
using Answer = ScriptedNetwork::Answer;
using std::chrono::milliseconds;

constexpr FingerprintWords kStored{7, 7, 7, 7};
constexpr FingerprintWords kNew{9, 9, 9, 9};

// A history that keeps what it is handed and answers as scripted: the n-th pass gets the n-th
// outcome, and every pass after the script is kept.
struct RecordingHistory : CheckHistory {
    std::string RecordPass(const PassRecord& pass) override {
        passes.push_back(pass);
        threads.push_back(std::this_thread::get_id());
        if (onRecord) {
            onRecord();
        }
        return passes.size() <= outcomes.size() ? outcomes[passes.size() - 1] : "";
    }
    std::string Prune(std::int64_t, milliseconds) override {
        ++prunes;
        return {};
    }

    std::vector<PassRecord> passes;
    std::vector<std::thread::id> threads;
    std::vector<std::string> outcomes;
    std::function<void()> onRecord;
    int prunes = 0;
};

struct HistoryPassFixture : CheckerFixture {
    RecordingHistory recorder;

    void SetUp() override {
        history = &recorder;
        net.Reach("ref-one.test", {true});
        net.Reach("ref-two.test", {true});
    }

    // Lets the fake clock run on, as it does between passes.
    void Wait(int seconds) {
        StopSignal never;
        clock.Sleep(seconds * 1000, never);
    }
};

ProbeMeasures Measured(int status, int totalMs, std::string finalAddress,
                       std::optional<std::time_t> expiry = std::nullopt) {
    ProbeMeasures measures;
    measures.httpStatus = status;
    measures.totalTime = milliseconds(totalMs);
    measures.firstByteTime = milliseconds(totalMs / 4);
    measures.finalAddress = std::move(finalAddress);
    measures.bytes = 2048;
    measures.certificateExpiry = expiry;
    return measures;
}

// One pass on the checking thread: one check per row with what its last fetch measured and the
// status the row got, the status changes (a new time on OK is none), handed over once after the
// last check and while nothing holds the list.
TEST_F(HistoryPassFixture, APassIsKeptOnceWithWhatEachCheckLearned) {
    const std::string fine = "https://fine.test/", changing = "http://changing.test/news",
                      missing = "http://missing.test/gone";
    const std::time_t expiry = 1'900'000'000;
    AddRow(fine, "OK 09:00:00", kStored);
    AddRow(changing, "", kStored);
    AddRow(missing, "OK 09:00:00", kStored);
    net.Probe(fine, {{ProbeUnchanged, kStored, {}, Measured(200, 120, fine + "home", expiry)}});
    // The second fetch confirms the change; its figures are the ones kept.
    net.Probe(changing, {{ProbeChanged, kNew, {}, Measured(200, 300, changing)},
                         {ProbeChanged, kNew, {}, Measured(200, 340, changing)}});
    net.Probe(missing, {{ProbeFailed, {}, "HTTP 404", Measured(404, 80, missing)}});
    net.Reach("http://missing.test/", {true});
    settings.Update([](AppSettings& s) { s.CheckForChanges = 1; });
    std::vector<std::string> statusesSeen;
    recorder.onRecord = [&] {
        // Another thread must get at the list at once: the pass holds none of its locks.
        auto read = std::async(std::launch::async, [&] {
            return std::vector<std::string>{Status(0), Status(1), Status(2)};
        });
        ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        statusesSeen = read.get();
    };

    RunCycles(1);

    ASSERT_EQ(recorder.passes.size(), 1u) << "one pass, kept once; the stopped one is not kept";
    EXPECT_NE(recorder.threads[0], std::this_thread::get_id());
    EXPECT_EQ(recorder.prunes, 1);
    EXPECT_EQ(statusesSeen, (std::vector<std::string>{Status(0), "CHANGED", "Page Not Found"}));
    const PassRecord& pass = recorder.passes[0];
    EXPECT_FALSE(pass.ownConnectionDown);
    ASSERT_EQ(pass.checks.size(), 3u);
    struct Expected {
        std::string address;
        CheckVerdict verdict;
        std::string status;
        int httpCode;
        int totalMs;
        std::string finalAddress;
        std::optional<std::int64_t> expiry;
    };
    const Expected expected[] = {
        {fine, CheckVerdict::Unchanged, Status(0), 200, 120, fine + "home", expiry},
        {changing, CheckVerdict::Changed, "CHANGED", 200, 340, changing, std::nullopt},
        {missing, CheckVerdict::Failed, "Page Not Found", 404, 80, missing, std::nullopt},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].address);
        const CheckRecord& check = pass.checks[i];
        EXPECT_EQ(check.address, expected[i].address);
        EXPECT_EQ(check.verdict, expected[i].verdict);
        EXPECT_EQ(check.status, expected[i].status);
        EXPECT_EQ(check.httpCode, expected[i].httpCode);
        EXPECT_EQ(check.totalMs, expected[i].totalMs);
        EXPECT_EQ(check.firstByteMs, expected[i].totalMs / 4);
        EXPECT_EQ(check.finalAddress, expected[i].finalAddress);
        EXPECT_EQ(check.bytes, 2048);
        EXPECT_EQ(check.certificateExpiry, expected[i].expiry);
        EXPECT_GE(check.time, pass.time);
    }
    EXPECT_TRUE(IsOkStatus(Status(0)));
    std::vector<std::string> events;
    for (const StatusEvent& event : pass.events) {
        events.push_back(event.address + ": \"" + event.from + "\" -> \"" + event.to + "\"");
    }
    EXPECT_EQ(events, (std::vector<std::string>{
                          changing + ": \"\" -> \"CHANGED\"",
                          missing + ": \"OK 09:00:00\" -> \"Page Not Found\"",
                      }));
}

// Without any connection nothing is fetched, but each such pass still marks the own connection
// down, so the gap is never taken for the sites'.
TEST_F(HistoryPassFixture, PassesWithoutAnyConnectionKeepTheOwnConnectionDown) {
    AddRow("http://www.site.test/page");
    net.Connected(false);

    RunCycles(2);

    ASSERT_EQ(recorder.passes.size(), 2u);
    for (const PassRecord& pass : recorder.passes) {
        EXPECT_TRUE(pass.ownConnectionDown);
        EXPECT_TRUE(pass.checks.empty());
    }
    EXPECT_TRUE(journal.With("probe").empty());
}

// A history that cannot be written is told once, and again only when a pass was kept in
// between; the rows are checked all the same.
TEST_F(HistoryPassFixture, AFailingHistoryIsToldOnceAndCheckingGoesOn) {
    const std::string page = "http://www.site.test/page";
    const int row = AddRow(page);
    net.Probe(page, {{ProbeUnchanged, kStored}});
    recorder.outcomes = {"disk full", "disk full", "still full", "", "read-only", "", ""};
    MakeChecker();

    for (std::size_t pass = 0; pass < recorder.outcomes.size(); ++pass) {
        list.SetRowText(row, kColumnStatus, "");
        checker->RunPass();
        EXPECT_TRUE(IsOkStatus(Status(row))) << "pass " << pass;
        Wait(60);
    }

    EXPECT_EQ(historyProblems, (std::vector<std::string>{"disk full", "read-only"}));
    EXPECT_EQ(recorder.passes.size(), recorder.outcomes.size());
    EXPECT_EQ(recorder.prunes, 3) << "old history is tidied only after a pass was kept";
    EXPECT_EQ(passesKept, 3) << "only a kept pass is announced";
}

// The own connection down for two passes between answered ones: against a real history file
// the site then has no outage and full uptime. The same failures with the reference sites
// answering are the site's own.
TEST_F(HistoryPassFixture, OwnConnectionDownIsNeverTheSitesDowntime) {
    const std::string page = "http://www.site.test/page";
    struct Case {
        const char* name;
        bool referencesAnswer;
        std::size_t outages;
        double uptime;
        std::int64_t excluded;
    };
    const Case cases[] = {
        {"own connection down", false, 0, 100.0, 2},
        {"server down", true, 1, 50.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        HistoryStore store;
        ASSERT_TRUE(store.Open((dir.Path() / "history.sqlite").string()).ok);
        StoreCheckHistory kept(store);
        history = &kept;
        while (list.CountRows() > 0) {
            list.DeleteRow(0);
        }
        AddRow(page, "", kStored);
        journal.Clear();
        MakeChecker();
        const std::time_t from = clock.Now();

        for (const bool answers : {true, false, false, true}) {
            net.Probe(page, {answers ? Answer{ProbeUnchanged, kStored}
                                     : Answer{ProbeFailed, {}, "connection refused"}});
            net.Reach("http://www.site.test/", {false});
            net.Reach("ref-one.test", {c.referencesAnswer});
            net.Reach("ref-two.test", {c.referencesAnswer});
            checker->RunPass();
            Wait(600);
        }

        const OutageList outages = store.Outages(page, from, clock.Now());
        EXPECT_EQ(outages.error, "");
        EXPECT_EQ(outages.outages.size(), c.outages);
        const Uptime uptime = store.UptimeOf(page, from, clock.Now());
        EXPECT_EQ(uptime.percent, c.uptime);
        EXPECT_EQ(uptime.excludedChecks, c.excluded);
        if (!c.referencesAnswer) {
            // The checks gave up after the first reference site; the second is asked once a pass.
            EXPECT_EQ(journal.With("reach ref-two.test").size(), 2u);
        }
        checker.reset();
        history = &recorder;
    }
}

// Without a history the checks ask the reference sites exactly as before.
TEST_F(HistoryPassFixture, WithoutAHistoryNoReferenceSiteIsAskedAtThePassEnd) {
    history = nullptr;
    const std::string page = "http://www.site.test/page";
    AddRow(page);
    net.Probe(page, {{ProbeFailed, {}, "connection refused"}});
    net.Reach("http://www.site.test/", {false});
    net.Reach("ref-one.test", {false});
    MakeChecker().RunPass();
    EXPECT_EQ(Status(0), "No Connection");
    EXPECT_TRUE(journal.With("reach ref-two.test").empty());
}

// Whoever takes the whole pass (the metrics file) gets each row's check without a history too.
TEST_F(HistoryPassFixture, AWholePassIsHandedOnWithoutAHistoryToo) {
    history = nullptr;
    std::vector<PassRecord> ended;
    passEnded = [&ended](const PassRecord& pass) { ended.push_back(pass); };
    const std::string up = "http://www.up.test/";
    const std::string down = "http://www.down.test/";
    AddRow(up);
    AddRow(down);
    net.Probe(up, {{ProbeUnchanged, kStored, {}, Measured(200, 80, up)}});
    net.Probe(down, {{ProbeFailed, {}, "connection refused"}});
    net.Reach("http://www.down.test/", {false});
    MakeChecker().RunPass();
    ASSERT_EQ(ended.size(), 1u);
    ASSERT_EQ(ended[0].checks.size(), 2u);
    for (const CheckRecord& check : ended[0].checks) {
        EXPECT_EQ(check.verdict,
                  check.address == up ? CheckVerdict::Unchanged : CheckVerdict::Failed);
        EXPECT_EQ(check.httpCode, check.address == up ? 200 : 0);
    }
}

// Certificate warnings come once per certificate that comes within the threshold: not again on
// the next pass, again for another certificate once it comes close too, never when off; one
// already past its end has no days left.
TEST_F(HistoryPassFixture, ACertificateNearItsEndIsWarnedOfOnce) {
    const std::string page = "https://shop.test/";
    AddRow(page, "", kStored);
    const std::time_t now = clock.Now();
    const std::time_t soon = now + 3 * 86400 + 600;
    const std::time_t renewed = now + 90 * 86400;
    struct Step {
        std::time_t expiry;
        int threshold;
        std::vector<std::string> warnings;
    };
    const Step steps[] = {
        {now + 20 * 86400, 14, {}},
        {soon, 14, {"certificate " + page + "|3"}},
        {soon, 14, {}},
        {soon, 0, {}},
        {renewed, 14, {}},
        {renewed, 120, {"certificate " + page + "|90"}},
        {now - 3600, 14, {"certificate " + page + "|0"}},
    };
    MakeChecker();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.expiry - now);
        journal.Clear();
        net.Probe(page, {{ProbeUnchanged, kStored, {}, Measured(200, 50, page, step.expiry)}});
        settings.Update([&](AppSettings& s) { s.CertificateWarningDays = step.threshold; });
        checker->RunPass();
        EXPECT_EQ(journal.With("certificate "), step.warnings);
    }
}

// The same against an HTTPS server whose certificate ends in three days, with the real probe.
TEST_F(HistoryPassFixture, AServerCertificateEndingInThreeDaysIsWarnedOf) {
    TestAuthority authority;
    // The certificate's end is counted from the fake clock, which runs ahead of the real one.
    const long untilEnd = static_cast<long>(clock.Now() - std::time(nullptr)) + 3 * 86400 + 600;
    const TestAuthority::Issued issued =
        authority.Issue("127.0.0.1", "IP:127.0.0.1", -3600, untilEnd);
    TlsTestServer server(issued);
    setenv("SSL_CERT_FILE", authority.CertificateFile().c_str(), 1);
    AddRow(server.Url(), "", FingerprintWords{});

    MakeChecker(ProbeNetwork()).RunPass();
    checker->RunPass();

    unsetenv("SSL_CERT_FILE");
    EXPECT_TRUE(IsOkStatus(Status(0))) << Status(0);
    EXPECT_EQ(journal.With("certificate "),
              std::vector<std::string>{"certificate " + server.Url() + "|3"});
    ASSERT_EQ(recorder.passes.size(), 2u);
    ASSERT_EQ(recorder.passes[1].checks.size(), 1u);
    EXPECT_EQ(recorder.passes[1].checks[0].certificateExpiry, issued.notAfter);
    EXPECT_EQ(recorder.passes[1].checks[0].httpCode, 200);
}

// Run in a child process: a private mount namespace with a tiny tmpfs at `folder`, whose space
// a filler takes once the history is open. Returns 0, or the number of the first thing that went
// wrong.
int CheckOnAFullDisk(HistoryPassFixture& f, const fs::path& folder) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
        return 10;
    }
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=2m") != 0) {
        return 11;
    }
    HistoryStore store;
    if (!store.Open((folder / "history.sqlite").string()).ok) {
        return 12;
    }
    StoreCheckHistory kept(store);
    f.history = &kept;
    // Long addresses: each pass needs more room than a full disk has.
    std::vector<std::string> pages;
    for (int i = 0; i < 20; ++i) {
        pages.push_back("http://www.site.test/" + std::to_string(i) + "?" +
                        std::string(10000, 'q'));
        f.AddRow(pages.back(), "", kStored);
        f.net.Probe(pages.back(), {{ProbeUnchanged, kStored}});
    }
    const fs::path filler = folder / "filler";
    {
        std::ofstream fill(filler, std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), block.size())) {
        }
    }
    f.MakeChecker();
    for (int pass = 0; pass < 3; ++pass) {
        f.list.SetRowText(0, kColumnStatus, "");
        f.checker->RunPass();
        if (!IsOkStatus(f.Status(0))) {
            return 20 + pass;
        }
        f.Wait(60);
    }
    if (f.historyProblems.size() != 1 ||
        f.historyProblems[0].find(folder.string()) == std::string::npos) {
        return 30;
    }
    fs::remove(filler);
    f.checker->RunPass();
    if (f.historyProblems.size() != 1 || !store.LastCheck(pages[0]).check) {
        return 40;
    }
    return 0;
}

TEST_F(HistoryPassFixture, AFullDiskNeverStopsCheckingAndIsToldOnce) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a full disk needs a private tmpfs, which needs root";
    }
    TempDir dir;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(CheckOnAFullDisk(*this, dir.Path()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see CheckOnAFullDisk for what the number means";
}

}  // namespace
}  // namespace orvalis::test
