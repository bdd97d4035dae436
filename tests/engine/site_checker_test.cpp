// The checker's passes against scripted networks: long because each rule of a pass (confirmation,
// root page, reference sites, down list, saves, stops) needs its own script.
#include "engine/site_checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "checker_fixture.h"
#include "engine/page_probe.h"
#include "engine/site_status.h"
#include "support/http_test_server.h"
#include "support/private_namespace.h"

namespace orvalis {
namespace {

using test::CheckerFixture;
using test::HttpResponse;
using test::HttpTestServer;
using Answer = test::ScriptedNetwork::Answer;

constexpr const char* kPage = "http://www.site.test/page";

// With a one-second interval each cycle is one probe and one 3000 ms slice; with BootStart the
// thread first sleeps 120000 ms once, not before every pass, even though two cycles run.
TEST_F(CheckerFixture, AutorunStartWaitsOnceBeforeTheFirstPass) {
    AddRow(kPage);
    net.Probe(kPage, {{ProbeUnchanged, {7, 7, 7, 7}}});
    settings.Update([](AppSettings& s) {
        s.UpdateInterval = 1;
        s.UpdateMetric = "seconds";
    });
    for (bool boot : {false, true}) {
        SCOPED_TRACE(boot ? "autorun start" : "normal start");
        journal.Clear();
        settings.Update([&](AppSettings& s) { s.BootStart = boot; });
        RunCycles(2);
        // Two cycles give probe, slice, probe, slice; the autorun sleep goes only at the front.
        std::vector<std::string> expected{"probe " + std::string(kPage), "sleep 3000",
                                          "probe " + std::string(kPage), "sleep 3000"};
        if (boot) {
            expected.insert(expected.begin(), "sleep 120000");
        }
        EXPECT_EQ(journal.Entries(), expected);
    }
}

// The wait between passes is slept in 3000 ms slices, as many as it takes to reach the interval
// and never fewer than one: 10 s needs 4 (12000 ms), 4 s needs 2, 3 s and 1 s need 1, zero or
// negative intervals still sleep one slice, 10 minutes is 600000 / 3000 = 200 and an hour 1200.
// The "weeks" row expects 40 slices, what two minutes would take.
TEST_F(CheckerFixture, TheWaitIsTheFewestSlicesThatReachTheInterval) {
    struct Case {
        std::int32_t interval;
        const char* metric;
        std::size_t slices;
    };
    const Case cases[] = {
        {10, "seconds", 4},   {1, "seconds", 1},  {3, "seconds", 1},
        {4, "seconds", 2},    {0, "minutes", 1},  {-5, "minutes", 1},
        {10, "minutes", 200}, {1, "hours", 1200}, {2, "weeks", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.interval) + " " + c.metric);
        settings.Update([&](AppSettings& s) {
            s.UpdateInterval = c.interval;
            s.UpdateMetric = c.metric;
        });
        RunCycles(1);
        EXPECT_EQ(clock.Sleeps(), std::vector<int>(c.slices, 3000));
        // Journal and clock are reset so each case's slices are counted on their own.
        journal.Clear();
        clock.Reset();
    }
}

// Ten minutes would be 200 slices, but after the second slice the interval drops to one second;
// the wait then ends because the 6000 ms already slept reach the new interval, so the interval is
// read again at each slice.
TEST_F(CheckerFixture, AChangedIntervalCountsFromTheNextSlice) {
    settings.Update([](AppSettings& s) {
        s.UpdateInterval = 10;
        s.UpdateMetric = "minutes";
    });
    // OnSleep runs with each slice as it is recorded, so the change lands after exactly two.
    clock.OnSleep([this](int) {
        if (clock.Sleeps().size() == 2) {
            settings.Update([](AppSettings& s) {
                s.UpdateInterval = 1;
                s.UpdateMetric = "seconds";
            });
        }
    });
    RunCycles(1);
    EXPECT_EQ(clock.Sleeps(), std::vector<int>(2, 3000));
}

// Both rows are on one host; the first pass finds them failing with the root page silent and both
// reference sites answering, the second finds them fine. The host goes to the mail list once,
// after the first pass only, and nothing is left pending.
TEST_F(CheckerFixture, DownHostsAreHandedOverOncePerPassWithTheMailRequest) {
    settings.Update([](AppSettings& s) {
        s.UpdateInterval = 1;
        s.UpdateMetric = "seconds";
        s.SendEmail = 1;
        s.SmtpServer = "mail.test";
        s.EmailAddress = "me@mail.test";
        s.SenderEmail = "monitor@mail.test";
    });
    AddRow(kPage);
    AddRow("http://www.site.test/other");
    // Two failures for the first pass, its fetch and the confirming one, then an answer that is
    // fine for the second pass.
    net.Probe(kPage, {{ProbeFailed}, {ProbeFailed}, {ProbeUnchanged, {7, 7, 7, 7}}});
    net.Probe("http://www.site.test/other",
              {{ProbeFailed}, {ProbeFailed}, {ProbeUnchanged, {7, 7, 7, 7}}});
    net.Reach("http://www.site.test/", {false});
    net.Reach("ref-one.test", {true});
    net.Reach("ref-two.test", {true});
    RunCycles(2);

    std::vector<std::string> order;
    for (const std::string& entry : journal.Entries()) {
        // Only the timer request and the between-pass slices are kept, so the order shows the
        // request falling between the first pass and its wait.
        if (entry.rfind("timer", 0) == 0 || entry.rfind("sleep 3000", 0) == 0) {
            order.push_back(entry);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"timer 1000039", "sleep 3000", "sleep 3000"}))
        << "one request after the pass that found the server down, none after the next";
    EXPECT_EQ(downLists.Mail(), "www.site.test");
    EXPECT_EQ(downLists.Pending(), "");
}

// Offline, no row is probed, but the hand-off, the save check and the wait still run each cycle.
TEST_F(CheckerFixture, SitesAreSavedAfterMoreThanTenMinutesEvenOffline) {
    AddRow(kPage);
    net.Connected(false);
    settings.Update([](AppSettings& s) {
        s.UpdateInterval = 1;
        s.UpdateMetric = "minutes";
    });
    const std::time_t start = clock.Now();
    std::vector<std::time_t> saves;
    // The save callback checks that savingSites is raised while it runs and records when, counted
    // from the start, each save happened.
    saveSites = [&] {
        EXPECT_TRUE(savingSites.load());
        saves.push_back(clock.Now() - start);
    };
    RunCycles(23);  // passes at 0, 60, ..., 1320 s
    // At 600 s exactly ten minutes have passed, which is not more than ten, so the first save
    // falls at 660 s and the next at 1320 s, 660 s after it; the flag is lowered again afterwards.
    EXPECT_EQ(saves, (std::vector<std::time_t>{660, 1320}));
    EXPECT_FALSE(savingSites.load());
    EXPECT_TRUE(journal.With("probe").empty());

    // While the window's close is saving, the checker leaves the save for a later cycle.
    saves.clear();
    // With savingSites already raised, thirteen cycles reach 720 s, past the 660 s at which a save
    // would otherwise fall, and none is made.
    savingSites = true;
    clock.Reset();
    RunCycles(13);
    EXPECT_TRUE(saves.empty());
}

// Stop requests arrive while the thread is in each of its waits and network calls. Every one of
// them must end at once (the fakes block until the stop wakes them) and leave the row unchanged.
TEST_F(CheckerFixture, AStopEndsEveryWaitAndCallAtOnceAndLeavesTheRowAlone) {
    // Each place the checking thread can be parked: three clock waits and three network calls.
    enum class Where {
        AutorunDelay,
        BetweenPasses,
        ConfirmationDelay,
        Fetch,
        ServerTest,
        ReferenceTest
    };
    struct Case {
        const char* name;
        Where where;
        std::string after;
    };
    // Stopping while a reference site is asked leaves "No Connection"; every other stop leaves the
    // status as it was before the pass or, between passes, as the finished pass wrote it.
    const Case cases[] = {
        {"autorun delay", Where::AutorunDelay, "OK 09:00:00"},
        {"between passes", Where::BetweenPasses, "OK <now>"},  // the pass before is complete
        {"confirmation delay", Where::ConfirmationDelay, "OK 09:00:00"},
        {"page fetch", Where::Fetch, "OK 09:00:00"},
        {"server's root page", Where::ServerTest, "OK 09:00:00"},
        {"reference site", Where::ReferenceTest, "No Connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.Clear();
        // Every case starts from an empty list, a fresh clock and network, and one row holding a
        // known status and words.
        while (list.CountRows() > 0) {
            list.DeleteRow(0);
        }
        clock.Reset();
        net.Reset();
        const std::time_t started = clock.Now();
        const int row = AddRow(kPage, "OK 09:00:00");
        // Only the autorun case sets BootStart, so only it has the kAutorunDelayMs sleep to hold.
        settings.Update([&](AppSettings& s) { s.BootStart = c.where == Where::AutorunDelay; });
        // A failing fetch is what leads the pass into the confirmation delay, the root-page check
        // and the reference sites; the two waits outside a check need a fetch that succeeds.
        const bool fails = c.where != Where::BetweenPasses && c.where != Where::AutorunDelay;
        net.Probe(kPage, {{fails ? ProbeFailed : ProbeUnchanged, {7, 7, 7, 7}}});
        net.Reach("ref-one.test", {true});
        net.Reach("ref-two.test", {true});
        switch (c.where) {
            case Where::AutorunDelay:
                // Each gate holds only the clock sleep of exactly that length.
                clock.Gate(kAutorunDelayMs);
                break;
            case Where::BetweenPasses:
                clock.Gate(3000);
                break;
            case Where::ConfirmationDelay:
                clock.Gate(kConfirmationDelayMs);
                break;
            case Where::Fetch:
                // Hang holds the page fetch, HangReach the reachability ask for the given address.
                net.Hang(kPage);
                break;
            case Where::ServerTest:
                net.HangReach("http://www.site.test/");
                break;
            case Where::ReferenceTest:
                net.HangReach("ref-one.test");
                break;
        }
        MakeChecker();
        // StartChecker runs the passes on the checker's own thread; the test only watches and
        // stops it.
        ASSERT_TRUE(checker->StartChecker());
        EXPECT_FALSE(checker->CheckerFinished());
        // The three sleeps are held by the clock, the rest by the network; either way the stop is
        // asked for only once the thread is parked there, not on its way.
        const bool inClock = c.where == Where::AutorunDelay || c.where == Where::BetweenPasses ||
                             c.where == Where::ConfirmationDelay;
        ASSERT_TRUE(inClock ? clock.WaitForGatedSleeps(1) : net.WaitForHang());

        checker->RequestStop();
        // Join returns once the thread has ended, so the row is read only after the checker is
        // done with it.
        checker->Join();

        EXPECT_TRUE(checker->CheckerFinished());
        // Between passes the finished pass wrote its OK status at the clock's start time, so that
        // time is what the status carries.
        EXPECT_EQ(Status(row), c.after == "OK <now>" ? FormatOkStatus(started) : c.after);
        // No stopped pass may write a verdict, so the row's words stay as they were and no alert
        // goes out.
        EXPECT_EQ(Words(row), (FingerprintWords{7, 7, 7, 7}));
        EXPECT_TRUE(Alerts().empty());
    }
}

// Single passes against a scripted network. The server is asked for its root page.
constexpr const char* kRoot = "http://www.site.test/";
constexpr FingerprintWords kStored{7, 7, 7, 7};
constexpr FingerprintWords kSame{7, 7, 7, 7};
constexpr FingerprintWords kNew{9, 9, 9, 9};

// What the network says about a failing page's server and the reference sites.
enum class Network { Irrelevant, HostAnswers, NoConnection, ServerDown, ServerBack };

// Script sets what the root page and the reference sites answer for a failing fetch: by default
// both reference sites answer and the root does not; each list gives the answers to successive
// asks, so {false, true} means the root answers only when asked again.
struct PassFixture : CheckerFixture {
    void Script(Network network) {
        net.Reach("ref-one.test", {true});
        net.Reach("ref-two.test", {true});
        net.Reach(kRoot, {false});
        switch (network) {
            case Network::Irrelevant:
                break;
            case Network::HostAnswers:
                net.Reach(kRoot, {true});
                break;
            // Only the first reference site goes silent, which is enough for No Connection.
            case Network::NoConnection:
                net.Reach("ref-one.test", {false});
                break;
            case Network::ServerDown:
                net.Reach(kRoot, {false, false});
                break;
            case Network::ServerBack:
                net.Reach(kRoot, {false, true});
                break;
        }
    }
};

// Every row of the status transition table, driven through a pass: a status before, a result
// that both fetches agree on, and what the server and the reference sites answer.
TEST_F(PassFixture, EveryStatusMovesAsTheTransitionTableSays) {
    const std::string ok = "OK <now>";  // the clock's time when the status is written
    const std::vector<std::string> none;
    // A confirmed change names the page; a first down names the host, while going down again from
    // WAS DOWN names the page.
    const std::vector<std::string> changedAlert{
        "popup Web page was changed:|http://www.site.test/page|30|error", "event ChangedFlash"};
    const std::vector<std::string> downAlert{"popup Server is down:|www.site.test|30|error",
                                             "event DownFlash"};
    const std::vector<std::string> downAgainAlert{
        "popup Server is down:|http://www.site.test/page|30|error", "event DownFlash"};
    const std::string why = "connection refused";
    const Answer unchanged{ProbeUnchanged, kSame}, changed{ProbeChanged, kNew},
        failed{ProbeFailed, {}, why};

    struct Case {
        std::string before;
        Answer answer;
        Network network;
        std::string after;
        std::vector<std::string> alerts;
    };
    const Case cases[] = {
        {"", unchanged, Network::Irrelevant, ok, none},
        {"OK 09:00:00", unchanged, Network::Irrelevant, ok, none},
        {"", changed, Network::Irrelevant, "CHANGED", changedAlert},
        {"OK 09:00:00", changed, Network::Irrelevant, "CHANGED", changedAlert},
        {"OK 09:00:00", failed, Network::HostAnswers, "Page Not Found", none},
        {"", failed, Network::NoConnection, "No Connection", none},
        {"OK 09:00:00", failed, Network::ServerDown, "SERVER DOWN", downAlert},
        {"", failed, Network::ServerBack, "No Connection", none},
        {"Page Not Found", unchanged, Network::Irrelevant, ok, none},
        {"No Connection", unchanged, Network::Irrelevant, ok, none},
        {"Page Not Found", changed, Network::Irrelevant, "Page Not Found", none},
        {"No Connection", failed, Network::HostAnswers, "No Connection", none},
        {"Page Not Found", failed, Network::NoConnection, "Page Not Found", none},
        {"Page Not Found", failed, Network::ServerDown, "SERVER DOWN", downAlert},
        {"No Connection", failed, Network::ServerDown, "SERVER DOWN", downAlert},
        {"SERVER DOWN", unchanged, Network::Irrelevant, "WAS DOWN", none},
        {"SERVER DOWN", changed, Network::Irrelevant, "SERVER DOWN", none},
        {"SERVER DOWN", failed, Network::ServerDown, "SERVER DOWN", none},
        {"WAS DOWN", unchanged, Network::Irrelevant, "WAS DOWN", none},
        {"WAS DOWN", changed, Network::Irrelevant, "WAS DOWN", none},
        {"WAS DOWN", failed, Network::ServerDown, "SERVER DOWN", downAgainAlert},
        {"CHANGED", unchanged, Network::Irrelevant, "CHANGED", none},
        {"CHANGED", changed, Network::Irrelevant, "CHANGED", none},
        {"CHANGED", failed, Network::ServerDown, "CHANGED", none},
    };
    // Change checking is on, so a changed answer is fetched again before it counts.
    settings.Update([](AppSettings& s) { s.CheckForChanges = 1; });
    MakeChecker();
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.before + "\" with result " + std::to_string(c.answer.result));
        journal.Clear();
        while (list.CountRows() > 0) {
            list.DeleteRow(0);
        }
        // The row's record holds kStored, which the unchanged answer's kSame equals, so unchanged
        // really means no difference.
        const int row = AddRow(kPage, c.before, kStored);
        net.Probe(kPage, {c.answer});
        Script(c.network);

        checker->RunPass();

        EXPECT_EQ(Status(row), c.after == ok ? FormatOkStatus(clock.Now()) : c.after);
        EXPECT_EQ(Alerts(), c.alerts);
        // SERVER DOWN, WAS DOWN and CHANGED are the statuses for which a failure asks neither the
        // root page nor the reference sites; CHANGED and SERVER DOWN keep their status, WAS DOWN
        // goes straight to SERVER DOWN.
        const bool statusHolds =
            c.before == "SERVER DOWN" || c.before == "WAS DOWN" || c.before == "CHANGED";
        // The failure's reason goes with every row this failure leaves failed, and no further.
        const bool failedNow = c.answer.result == ProbeFailed && !statusHolds;
        const bool downAgain = c.answer.result == ProbeFailed && c.before == "WAS DOWN";
        // For example, Page Not Found failing with no connection keeps its status yet takes the
        // new reason, while a change or a success leaves the column empty.
        EXPECT_EQ(list.GetRowText(row, kColumnReason), failedNow || downAgain ? why : "");
        if (c.answer.result == ProbeFailed && statusHolds) {
            EXPECT_TRUE(journal.With("reach").empty()) << "no down check for this status";
        }
        // A CHANGED row is fetched once and its record keeps the stored words even when the page
        // answers with new ones.
        if (c.before == "CHANGED") {
            EXPECT_EQ(journal.With("probe").size(), 1u) << "one fetch, nothing confirmed";
            EXPECT_EQ(Words(row), kStored);
        }
    }
}

// A result counts only when a second fetch, 1000 ms later, agrees with the first, and only a
// counted result's words go into the record; an unchanged first answer counts at once.
TEST_F(PassFixture, OnlyAConfirmedResultCountsAndOnlyItsWordsAreKept) {
    const FingerprintWords other{5, 5, 5, 5};
    struct Case {
        const char* name;
        bool checkForChanges;
        std::vector<Answer> answers;
        std::string after;
        FingerprintWords words;
        std::vector<std::string> fetches;
    };
    const std::string ok = "OK <now>";
    const std::vector<std::string> one{"probe " + std::string(kPage)};
    const std::vector<std::string> two{"probe " + std::string(kPage), "sleep 1000",
                                       "probe " + std::string(kPage)};
    // Fetches that disagree, or a failure on either fetch, leave the status OK and the stored
    // words; with change checking off a change is taken at once after one fetch.
    const Case cases[] = {
        {"accepted at once", true, {{ProbeUnchanged, kNew}}, ok, kNew, one},
        {"change confirmed",
         true,
         {{ProbeChanged, kNew}, {ProbeChanged, kNew}},
         "CHANGED",
         kNew,
         two},
        {"content differs every time",
         true,
         {{ProbeChanged, kNew}, {ProbeChanged, other}},
         ok,
         kStored,
         two},
        {"change, then failure", true, {{ProbeChanged, kNew}, {ProbeFailed}}, ok, kStored, two},
        {"failure, then success", true, {{ProbeFailed}, {ProbeUnchanged, kNew}}, ok, kStored, two},
        {"change checking off", false, {{ProbeChanged, kNew}}, ok, kNew, one},
    };
    MakeChecker();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.Clear();
        while (list.CountRows() > 0) {
            list.DeleteRow(0);
        }
        settings.Update([&](AppSettings& s) { s.CheckForChanges = c.checkForChanges; });
        const int row = AddRow(kPage, "", kStored);
        net.Probe(kPage, c.answers);

        checker->RunPass();

        EXPECT_EQ(Status(row), c.after == ok ? FormatOkStatus(clock.Now()) : c.after);
        EXPECT_EQ(Words(row), c.words);
        std::vector<std::string> fetches;
        for (const std::string& entry : journal.Entries()) {
            // Fetches and sleeps together show whether the confirming fetch ran and the 1000 ms
            // delay before it.
            if (entry.rfind("probe", 0) == 0 || entry.rfind("sleep", 0) == 0) {
                fetches.push_back(entry);
            }
        }
        EXPECT_EQ(fetches, c.fetches);
    }
}

// An address with no host to take still goes through the down checks and ends SERVER DOWN, but
// with an empty host nothing enters the mail list.
TEST_F(PassFixture, AnAddressWithoutAHostGoesDownWithoutEnteringTheMailList) {
    settings.Update([](AppSettings& s) {
        s.SendEmail = 1;
        s.SmtpServer = "mail.test";
        s.EmailAddress = "me@mail.test";
        s.SenderEmail = "monitor@mail.test";
    });
    const int row = AddRow("no url");
    list.InsertRow(-1, "http://no-record.test/");  // a row without a record is skipped
    net.Probe("no url", {{ProbeFailed}});
    net.Reach("ref-one.test", {true});
    net.Reach("ref-two.test", {true});
    MakeChecker().RunPass();

    EXPECT_EQ(Status(row), "SERVER DOWN");
    // The empty host's root page is asked, then both reference sites, then the empty host again.
    EXPECT_EQ(journal.With("reach"), (std::vector<std::string>{"reach ", "reach ref-one.test",
                                                               "reach ref-two.test", "reach "}));
    // The failing fetch is made twice.
    EXPECT_EQ(journal.With("probe"), std::vector<std::string>(2, "probe no url"));
    // Pending stays empty though mail is set up, since the down row has no host to list.
    EXPECT_EQ(downLists.Pending(), "");
}

// The pass goes by index: while a is fetched, a is deleted and c appended, so the list becomes b,
// c; the next index, 1, is then c, and b is not checked in this pass.
TEST_F(PassFixture, RowsAreReadAfreshAsTheListChangesDuringThePass) {
    const int first = AddRow("http://a.test/");
    AddRow("http://b.test/");
    net.Probe("http://a.test/", {{ProbeUnchanged, kSame}});
    net.Probe("http://b.test/", {{ProbeUnchanged, kSame}});
    net.Probe("http://c.test/", {{ProbeUnchanged, kSame}});
    // Network() hands out the scripted calls; the wrapper acts mid-fetch and then forwards to the
    // scripted probe.
    CheckerNetwork network = net.Network();
    network.probePage = [&, probe = network.probePage](const std::string& address,
                                                       FingerprintWords& words,
                                                       const ProbeContext& context) {
        if (address == "http://a.test/") {  // the user deletes a row and adds one meanwhile
            list.DeleteRow(first);
            AddRow("http://c.test/");
        }
        return probe(address, words, context);
    };
    MakeChecker(network).RunPass();

    EXPECT_EQ(journal.With("probe"),
              (std::vector<std::string>{"probe http://a.test/", "probe http://c.test/"}));
    EXPECT_TRUE(IsOkStatus(Status(1)));
}

// The user edits a row's address while the checker fetches the old one: the edit empties the
// record so the new address starts a fingerprint of its own, and no verdict on the old page may
// put the old page's words back into it.
TEST_F(PassFixture, AnAddressEditDuringTheCheckKeepsItsEmptiedRecord) {
    // Each kind of answer gets the edit, and none of them may leave words in the emptied record.
    settings.Update([](AppSettings& s) { s.CheckForChanges = 1; });
    for (const Answer& answer :
         {Answer{ProbeUnchanged, kSame}, Answer{ProbeChanged, kNew}, Answer{ProbeFailed}}) {
        SCOPED_TRACE(answer.result);
        const int row = AddRow(kPage);
        Script(Network::HostAnswers);
        net.Probe(kPage, {answer});
        CheckerNetwork network = net.Network();
        // edited is state kept inside the mutable lambda, so the edit happens on the first fetch
        // only, not on a confirming one.
        network.probePage = [&, probe = network.probePage, edited = false](
                                const std::string& address, FingerprintWords& words,
                                const ProbeContext& context) mutable {
            if (!edited) {  // what the window does when the user changes the address
                edited = true;
                list.SetRowText(row, kColumnAddress, "http://www.site.test/other");
                list.SetRowText(row, kColumnStatus, "");
                list.GetFingerprint(row)->Write(FingerprintWords{});
            }
            return probe(address, words, context);
        };
        MakeChecker(network).RunPass();
        EXPECT_EQ(Words(row), FingerprintWords{});
        // The row goes so each kind of answer works on a row of its own.
        list.DeleteRow(row);
    }
}

// The transition table once more, every case on its own host in one list, checked in turn and
// then side by side: each row must end with the same status, words and alerts either way.
TEST_F(PassFixture, RowsCheckedSideBySideEndAsRowsCheckedInTurn) {
    // Seven statuses before, four fetch scripts and three root-page scripts make 7 × 4 × 3 = 84
    // rows, each on host h<i>.test so no two rows share a host's down checks.
    const Answer unchanged{ProbeUnchanged, kSame}, changed{ProbeChanged, kNew}, failed{ProbeFailed};
    // A change, then a failure on the confirming fetch.
    const std::vector<Answer> flaky{changed, failed};
    struct Case {
        std::string before;
        std::vector<Answer> answers;
        std::vector<bool> hostAnswers;
    };
    std::vector<Case> cases;
    for (const char* before : {"", "OK 09:00:00", "Page Not Found", "No Connection", "SERVER DOWN",
                               "WAS DOWN", "CHANGED"}) {
        for (const std::vector<Answer>& answers :
             {std::vector<Answer>{unchanged}, {changed}, {failed}, flaky}) {
            // {true}: the root page answers; {false, false}: it stays silent when asked again;
            // {false, true}: it answers on the second ask.
            for (const std::vector<bool>& host :
                 {std::vector<bool>{true}, {false, false}, {false, true}}) {
                cases.push_back({before, answers, host});
            }
        }
    }
    settings.Update([](AppSettings& s) { s.CheckForChanges = 1; });

    struct Outcome {
        std::vector<std::string> statuses;
        std::vector<FingerprintWords> words;
        std::vector<std::string> alerts;
        std::size_t fetches = 0;
    };
    // One pass over all rows with up to atOnce fetches at a time; ref-one.test answers or not as
    // asked, ref-two.test always answers.
    auto run = [&](int atOnce, bool referencesAnswer) {
        journal.Clear();
        net.Reset();
        while (list.CountRows() > 0) {
            list.DeleteRow(0);
        }
        net.Reach("ref-one.test", {referencesAnswer});
        net.Reach("ref-two.test", {true});
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string host = "h" + std::to_string(i) + ".test";
            AddRow("http://" + host + "/page", cases[i].before, kStored);
            net.Probe("http://" + host + "/page", cases[i].answers);
            net.Reach(host, cases[i].hostAnswers);
        }
        // fetchesAtOnce sets how many rows the pass fetches at a time.
        fetchesAtOnce = atOnce;
        MakeChecker().RunPass();
        Outcome outcome;
        for (int row = 0; row < list.CountRows(); ++row) {
            const std::string status = Status(row);
            // OK statuses carry the time they were written, which differs between runs, so only
            // their kind is compared.
            outcome.statuses.push_back(IsOkStatus(status) ? "OK" : status);  // times differ
            outcome.words.push_back(Words(row));
        }
        outcome.alerts = Alerts();
        // Side by side the alerts come in no fixed order, so they are compared sorted.
        std::sort(outcome.alerts.begin(), outcome.alerts.end());
        outcome.fetches = journal.With("probe").size();
        return outcome;
    };
    for (bool referencesAnswer : {true, false}) {
        SCOPED_TRACE(referencesAnswer ? "reference sites answer" : "reference sites silent");
        const Outcome inTurn = run(1, referencesAnswer);
        // Eight at once against one at a time must agree on every row and on the number of
        // fetches.
        const Outcome sideBySide = run(8, referencesAnswer);
        EXPECT_EQ(sideBySide.statuses, inTurn.statuses);
        EXPECT_EQ(sideBySide.words, inTurn.words);
        EXPECT_EQ(sideBySide.alerts, inTurn.alerts);
        EXPECT_EQ(sideBySide.fetches, inTurn.fetches);
    }
}

// The user deletes one row and edits another while eight checks are under way. The deleted
// row's check ends harmlessly, the edited row keeps its emptied record and status, and the pass
// goes on with whatever row then has the next index, as a pass in turn does.
TEST_F(PassFixture, ADeleteAndAnAddressEditDuringAPassSideBySide) {
    // Twelve rows p0 to p11, each answering unchanged with kNew, so a checked row ends OK holding
    // kNew.
    std::vector<std::string> pages;
    for (int i = 0; i < 12; ++i) {
        pages.push_back("http://p" + std::to_string(i) + ".test/");
        AddRow(pages.back(), "", kStored);
        net.Probe(pages.back(), {{ProbeUnchanged, kNew}});
    }
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool released = false;
    CheckerNetwork network = net.Network();
    // Every fetch counts itself in and then blocks until the test releases them all, so with eight
    // at once exactly eight are held.
    network.probePage = [&, probe = network.probePage](const std::string& address,
                                                       FingerprintWords& words,
                                                       const ProbeContext& context) {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        lock.unlock();
        return probe(address, words, context);
    };
    fetchesAtOnce = 8;
    MakeChecker(network);
    std::thread pass([&] { checker->RunPass(); });
    {
        std::unique_lock lock(mutex);
        // Once p0 to p7 are held: deleting row 3 (p3) moves p4 to 3 and p5 to 4, so row 4 is the
        // one edited; p8 moves to index 7, which the pass has already handed out, and the pass
        // goes on at index 8, now p9.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return started == 8; }));
        // What the window does for a delete and for an address edit.
        list.DeleteRow(3);
        list.SetRowText(4, kColumnAddress, "http://edited.test/");  // was p5
        list.SetRowText(4, kColumnStatus, "");
        list.GetFingerprint(4)->Write(FingerprintWords{});
        released = true;
    }
    changed.notify_all();
    pass.join();

    ASSERT_EQ(list.CountRows(), 11);
    for (int row = 0; row < 11; ++row) {
        const std::string address = list.GetRowText(row, kColumnAddress);
        SCOPED_TRACE(address);
        // The edit's emptied record and status survive the verdict of the check that fetched p5.
        if (address == "http://edited.test/") {
            EXPECT_EQ(Status(row), "");
            EXPECT_EQ(Words(row), FingerprintWords{});
        } else if (address == "http://p8.test/") {  // moved to an index the pass had passed
            EXPECT_EQ(Status(row), "");
            EXPECT_EQ(Words(row), kStored);
        } else {
            EXPECT_TRUE(IsOkStatus(Status(row)));
            EXPECT_EQ(Words(row), kNew);
        }
    }
    EXPECT_EQ(journal.With("probe").size(), 11u) << "p0 to p7, then p9 to p11";
}

// The window's side of a race with a row read: passes every call on to `rows`, and deletes the
// first row once, just after the checker has read the address of the second.
class ListDeletingAfterAnAddressRead : public SiteList {
   public:
    // Wraps rows and forwards every call to it; reading an address, through GetRowText on the
    // address column or through CopyRow, may set off the one delete.
    explicit ListDeletingAfterAnAddressRead(MemorySiteList& rows) : rows_(rows) {}

    int CountRows() const override { return rows_.CountRows(); }
    int InsertRow(int position, const std::string& address) override {
        return rows_.InsertRow(position, address);
    }
    bool DeleteRow(int row) override { return rows_.DeleteRow(row); }
    std::string GetRowText(int row, int column) const override {
        std::string text = rows_.GetRowText(row, column);
        if (column == kColumnAddress) {
            AddressRead(row);
        }
        return text;
    }
    // CopyRow reads a whole row, address included, so it sets off the delete as well.
    SiteEntry CopyRow(int row) const override {
        SiteEntry entry = rows_.CopyRow(row);
        AddressRead(row);
        return entry;
    }
    void SetRowText(int row, int column, const std::string& text) override {
        rows_.SetRowText(row, column, text);
    }
    std::shared_ptr<PageFingerprint> GetFingerprint(int row) const override {
        return rows_.GetFingerprint(row);
    }
    void SetFingerprint(int row, std::shared_ptr<PageFingerprint> record) override {
        rows_.SetFingerprint(row, std::move(record));
    }
    void UpdateRows(const std::function<bool(SiteEntry&)>& visit) override {
        rows_.UpdateRows(visit);
    }
    void UpdateRowsWithAddress(const std::string& address,
                               const std::function<bool(int, SiteEntry&)>& visit) override {
        rows_.UpdateRowsWithAddress(address, visit);
    }

   private:
    // Deletes row 0 the first time row 1's address is read, and never again; deleted_ is mutable
    // because the reads are const.
    void AddressRead(int row) const {
        if (row != 1 || deleted_) {
            return;
        }
        deleted_ = true;
        // The delete goes straight to rows_, after the text or copy has been taken, so the row
        // just read now sits one index lower.
        rows_.DeleteRow(0);
    }

    MemorySiteList& rows_;
    mutable bool deleted_ = false;
};

// The user deletes a row while the checker reads the row after it. Whatever the checker then
// checks, it checks with that row's own record: no page changed, so after two passes every row is
// OK, every record holds its own page's words and nothing was reported.
TEST_F(PassFixture, ADeleteWhileARowIsReadNeverPairsOneRowsAddressWithAnothersRecord) {
    // std::map orders the rows a, b, x; reading b at row 1 deletes a, so b moves to 0 and x to 1.
    // The probe reports a change whenever the words it is handed differ from the page's, so
    // pairing b's address with x's record would show as CHANGED with an alert.
    const std::map<std::string, FingerprintWords> pages{{"http://x.test/", {1, 1, 1, 1}},
                                                        {"http://a.test/", {2, 2, 2, 2}},
                                                        {"http://b.test/", {3, 3, 3, 3}}};
    settings.Update([](AppSettings& s) { s.CheckForChanges = 1; });
    CheckerNetwork network = net.Network();
    network.probePage = [&](const std::string& address, FingerprintWords& words,
                            const ProbeContext&) {
        const FingerprintWords& page = pages.at(address);
        // Unchanged only when the record already holds this page's words; otherwise the page's
        // words are written into it and a change reported.
        if (words == page) {
            return ProbeUnchanged;
        }
        words = page;
        return ProbeChanged;
    };
    for (int atOnce : {1, 8}) {
        SCOPED_TRACE(atOnce == 1 ? "in turn" : "side by side");
        journal.Clear();
        while (list.CountRows() > 0) {
            list.DeleteRow(0);
        }
        for (const auto& [address, words] : pages) {
            AddRow(address, "", words);
        }
        // The checker reads the list through racing, built afresh for each mode so each mode gets
        // its one delete.
        ListDeletingAfterAnAddressRead racing(list);
        checkedList = &racing;
        fetchesAtOnce = atOnce;
        MakeChecker(network);

        checker->RunPass();
        checker->RunPass();

        ASSERT_EQ(list.CountRows(), 2);
        for (int row = 0; row < 2; ++row) {
            const std::string address = list.GetRowText(row, kColumnAddress);
            SCOPED_TRACE(address);
            EXPECT_TRUE(IsOkStatus(Status(row))) << Status(row);
            EXPECT_EQ(Words(row), pages.at(address));
        }
        EXPECT_EQ(Alerts(), std::vector<std::string>{});
        // The checker goes before racing leaves scope at the end of the iteration, and checkedList
        // is cleared with it.
        checker.reset();
        checkedList = nullptr;
    }
}

// Passes of the checker with the real probe against local HTTP servers. Each pretend host is its
// own loopback address on port 80, since the root-page and reference-site checks go to port 80 of
// a bare host name; a host without a server there refuses connections, as a dead server does.
constexpr const char* kSiteHost = "127.0.4.2";
constexpr const char* kSilentHost = "127.0.4.9";  // nothing listens here
constexpr const char* kOldBody = "<html>old content</html>";

// The words UpdateFingerprint gives for content when started from value-initialised words, used to
// seed rows and to state the words a case expects.
FingerprintWords FingerprintOf(const std::string& content) {
    FingerprintWords words{};
    UpdateFingerprint(content, words);
    return words;
}

// A real site and two real reference sites, each on port 80 of its own loopback address;
// referenceSites points the checker at the two.
struct ServerPassFixture : CheckerFixture {
    std::optional<HttpTestServer> site;
    std::optional<HttpTestServer> firstReference;
    std::optional<HttpTestServer> secondReference;

    void SetUp() override {
        // Skips with whatever reason NamespaceRefusal returns, when it returns one.
        if (const std::string refusal = test::NamespaceRefusal(); !refusal.empty()) {
            GTEST_SKIP() << "port 80 " << refusal;
        }
        site.emplace(kSiteHost, 80);
        firstReference.emplace("127.0.4.3", 80);
        secondReference.emplace("127.0.4.4", 80);
        referenceSites = {"127.0.4.3", "127.0.4.4"};
        settings.Update([](AppSettings& s) { s.CheckForChanges = 1; });
    }

    static std::string Page(const char* host, const char* path = "/page") {
        return std::string("http://") + host + path;
    }

    // Runs one pass with the real probe.
    void Pass() { MakeChecker(ProbeNetwork()).RunPass(); }
};

// Each case checks one page over real HTTP with change checking as given, and compares the status,
// the stored words, how many requests the page got and the alert.
TEST_F(ServerPassFixture, PagesMoveThroughTheirStatusesAgainstRealServers) {
    enum class Alert { None, Changed, DownAgain };
    struct Case {
        const char* name;
        std::string before;
        std::vector<HttpResponse> responses;  // what the page answers, fetch by fetch
        bool checkForChanges;
        std::string after;
        FingerprintWords words;
        int fetches;
        Alert alert;
    };
    const FingerprintWords old = FingerprintOf(kOldBody);
    const FingerprintWords changed = FingerprintOf("new content");
    const std::string ok = "OK <now>";
    const Case cases[] = {
        {"page fine", "", {HttpResponse::Ok(kOldBody)}, true, ok, old, 1, Alert::None},
        {"page missing, root answers",
         "OK 09:00:00",
         {HttpResponse::Status(404, "")},
         true,
         "Page Not Found",
         old,
         2,
         Alert::None},
        {"404 title, root answers",
         "",
         {HttpResponse::Ok("<TITLE>404 Not Found</TITLE>")},
         true,
         "Page Not Found",
         old,
         2,
         Alert::None},
        {"change confirmed",
         "",
         {HttpResponse::Ok("new content")},
         true,
         "CHANGED",
         changed,
         2,
         Alert::Changed},
        {"change not confirmed",
         "",
         {HttpResponse::Ok("new content"), HttpResponse::Ok("newer content")},
         true,
         ok,
         old,
         2,
         Alert::None},
        {"change checking off",
         "",
         {HttpResponse::Ok("new content")},
         false,
         ok,
         changed,
         1,
         Alert::None},
        {"CHANGED left alone",
         "CHANGED",
         {HttpResponse::Ok("new content")},
         true,
         "CHANGED",
         old,
         1,
         Alert::None},
        {"WAS DOWN failing again",
         "WAS DOWN",
         {HttpResponse::Status(404, "")},
         true,
         "SERVER DOWN",
         old,
         2,
         Alert::DownAgain},
        {"SERVER DOWN page fine again",
         "SERVER DOWN",
         {HttpResponse::Ok(kOldBody)},
         true,
         "WAS DOWN",
         old,
         1,
         Alert::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.Clear();
        while (list.CountRows() > 0) {
            list.DeleteRow(0);
        }
        // &c - cases is the case's index, so every case gets its own path and its own request
        // count on the one shared server.
        const std::string path = "/page" + std::to_string(&c - cases);
        const std::string address = Page(kSiteHost, path.c_str());
        site->ServeSequence(path, c.responses);
        // Every row starts with the words of kOldBody; only a verdict that stores words leaves
        // others.
        const int row = AddRow(address, c.before, old);
        settings.Update([&](AppSettings& s) { s.CheckForChanges = c.checkForChanges; });

        Pass();

        EXPECT_EQ(Status(row), c.after == ok ? FormatOkStatus(clock.Now()) : c.after);
        EXPECT_EQ(Words(row), c.words);
        // A failing page, whether a 404 status or a 200 whose title reads 404, is requested twice,
        // as is a change to confirm; a CHANGED row and a page that is fine are requested once.
        EXPECT_EQ(site->RequestCount(path), c.fetches);
        std::vector<std::string> alerts;
        if (c.alert == Alert::Changed) {
            alerts = {"popup Web page was changed:|" + address + "|30|error", "event ChangedFlash"};
        } else if (c.alert == Alert::DownAgain) {
            alerts = {"popup Server is down:|" + address + "|30|error", "event DownFlash"};
        }
        EXPECT_EQ(Alerts(), alerts);
    }
}

// Nothing listens on kSilentHost, so its page and root are refused; with both reference sites
// answering that is the server's fault, and the down alert names the host.
TEST_F(ServerPassFixture, ASilentServerIsDownOnlyWhenBothReferenceSitesAnswer) {
    const int row = AddRow(Page(kSilentHost), "");
    Pass();
    EXPECT_EQ(Status(row), "SERVER DOWN");
    EXPECT_EQ(Alerts(), (std::vector<std::string>{"popup Server is down:|127.0.4.9|30|error",
                                                  "event DownFlash"}));
    EXPECT_GE(firstReference->RequestCount("/"), 1);
    EXPECT_GE(secondReference->RequestCount("/"), 1);

    // Now the reference sites are silent too: the connection is at fault, not the server.
    journal.Clear();
    // The status is emptied first, since from SERVER DOWN a failure would keep the status and skip
    // the down checks.
    list.SetRowText(row, kColumnStatus, "");
    firstReference->Stop();
    secondReference->Stop();
    Pass();
    EXPECT_EQ(Status(row), "No Connection");
    EXPECT_TRUE(Alerts().empty());
}

// The response stops partway through its body, so the fetch hangs until the stop; the row keeps
// its status and words.
TEST_F(ServerPassFixture, AStopDuringAStalledFetchLeavesTheRowAsItWas) {
    HttpResponse stalled = HttpResponse::Ok("partial body that never ends");
    stalled.stallAfter = 4;
    site->Serve("/stalled", stalled);
    const FingerprintWords old = FingerprintOf(kOldBody);
    const int row = AddRow(Page(kSiteHost, "/stalled"), "OK 09:00:00", old);

    MakeChecker(ProbeNetwork());
    ASSERT_TRUE(checker->StartChecker());
    // Spins until the request has reached the server, so the stop comes while the fetch is in
    // flight.
    while (site->RequestCount("/stalled") == 0) {
        std::this_thread::yield();
    }
    checker->RequestStop();
    checker->Join();

    EXPECT_EQ(Status(row), "OK 09:00:00");
    EXPECT_EQ(Words(row), old);
    EXPECT_TRUE(Alerts().empty());
}

// Waits until `done` holds; false if that took implausibly long.
template <typename Done>
bool WaitUntil(Done done) {
    // Polls every millisecond; 30 s is far beyond any wait these tests expect.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Eight servers that never answer and eight fetches at once, so all eight are in flight together
// when the stop is asked for.
TEST_F(ServerPassFixture, AStopEndsEightFetchesInFlightAtOnce) {
    std::vector<std::unique_ptr<HttpTestServer>> silent;
    HttpResponse never;
    never.neverAnswer = true;
    for (int i = 0; i < 8; ++i) {
        silent.push_back(std::make_unique<HttpTestServer>("127.0.5." + std::to_string(i + 1)));
        silent.back()->Serve("/page", never);
        AddRow(silent.back()->Url("/page"), "OK 09:00:00");
    }
    fetchesAtOnce = 8;
    MakeChecker(ProbeNetwork());
    ASSERT_TRUE(checker->StartChecker());
    // All eight servers must have seen their request before the stop, or the test fails here.
    ASSERT_TRUE(WaitUntil([&] {
        return std::all_of(silent.begin(), silent.end(),
                           [](const auto& server) { return server->RequestCount("/page") > 0; });
    }));

    const auto asked = std::chrono::steady_clock::now();
    checker->RequestStop();
    checker->Join();
    // At once: a generous bound, far below the fetch's own time-outs.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    // No stopped fetch may write a status.
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(Status(row), "OK 09:00:00");
    }
    EXPECT_TRUE(Alerts().empty());
}

// Six pages on one host among pages on other hosts: the host never sees more than two requests
// at a time, while the pass as a whole still checks several pages at once.
TEST_F(ServerPassFixture, NoHostAnswersMoreThanTwoFetchesAtOnce) {
    // The busy host's six pages alternate with six pages on other hosts; each answer is held 40 ms
    // so requests overlap.
    HttpTestServer busy("127.0.6.1");
    std::vector<std::unique_ptr<HttpTestServer>> others;
    HttpResponse slow = HttpResponse::Ok(kOldBody);
    slow.delay = std::chrono::milliseconds(40);
    for (int i = 0; i < 6; ++i) {
        const std::string path = "/page" + std::to_string(i);
        busy.Serve(path, slow);
        AddRow(busy.Url(path), "", FingerprintOf(kOldBody));
        others.push_back(std::make_unique<HttpTestServer>("127.0.6." + std::to_string(i + 2)));
        others.back()->Serve("/page", slow);
        AddRow(others.back()->Url("/page"), "", FingerprintOf(kOldBody));
    }
    fetchesAtOnce = 8;
    const auto started = std::chrono::steady_clock::now();
    Pass();
    const auto took = std::chrono::steady_clock::now() - started;

    // Exactly two shows both that the per-host limit holds and that the busy host's pages
    // overlapped.
    EXPECT_EQ(busy.MostAtOnce(), 2);
    for (int row = 0; row < list.CountRows(); ++row) {
        EXPECT_TRUE(IsOkStatus(Status(row)));
    }
    // Two at once on the busy host show that pages were checked side by side; how long the pass
    // took depends on the machine, so it is recorded, not judged.
    RecordProperty(
        "pass_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
}  // namespace orvalis
