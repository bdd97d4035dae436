// The history store over real SQLite files: long because outages, uptime, summaries, pruning
// and migrations each need a timeline of their own.
#include "history/history_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace orvalis {
namespace {

using test::TempDir;

constexpr std::int64_t kStart = 1'800'000'000;  // a whole hour
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kDay = 86400;
const std::string kSite = "https://shop.example.test/";

// Formats the time in UTC as "OK HH:MM:SS", which is 11 characters and the terminating null, so 16
// bytes is enough. For example, kStart + 90 gives a status ending in ":01:30", because kStart is a
// whole hour.
std::string OkAt(std::int64_t time) {
    const std::time_t when = time;
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[16];
    std::strftime(text, sizeof text, "OK %H:%M:%S", &parts);
    return text;
}

bool IsDown(const std::string& status) {
    return status == "Page Not Found" || status == "No Connection" || status == "SERVER DOWN";
}

// Records one pass a minute for `site`, one letter each: O answered, P "Page Not Found",
// N "No Connection", S "SERVER DOWN", D the user's own connection down (the page fails too).
// Statuses move as the list's rows do, and each change is handed over as an event.
void RecordTimeline(HistoryStore& store, const std::string& timeline, std::int64_t start = kStart,
                    const std::string& site = kSite) {
    // Status starts empty, so the first pass always changes it and always hands over an event from
    // "".
    std::string status;
    for (std::size_t i = 0; i < timeline.size(); ++i) {
        const std::int64_t time = start + static_cast<std::int64_t>(i) * kMinute;
        const char letter = timeline[i];
        std::string next = status;
        if (letter == 'O') {
            // Answering after "SERVER DOWN" or "WAS DOWN" gives "WAS DOWN". Otherwise the status
            // is a new OK text, which carries the minute and so changes on every answered pass.
            // For example, "OSO" goes "" to OK, then to "SERVER DOWN", then to "WAS DOWN".
            next = status == "SERVER DOWN" || status == "WAS DOWN" ? "WAS DOWN" : OkAt(time);
        } else if (status != "SERVER DOWN") {
            next = letter == 'P'   ? "Page Not Found"
                   : letter == 'S' ? "SERVER DOWN"
                                   : "No Connection";
            // A D pass keeps the site's earlier failing status. Only from an up status does it
            // become "No Connection".
            if (letter == 'D' && IsDown(status)) {
                next = status;
            }
        }
        PassRecord pass;
        pass.time = time;
        pass.ownConnectionDown = letter == 'D';
        CheckRecord check;
        check.address = site;
        check.time = time;
        // Only answering passes get a 200 code, a final address and a time of 100 + i ms. Failing
        // passes keep zeros and empty text.
        check.verdict = letter == 'O' ? CheckVerdict::Unchanged : CheckVerdict::Failed;
        check.status = next;
        check.httpCode = letter == 'O' ? 200 : 0;
        check.totalMs = letter == 'O' ? 100 + static_cast<int>(i) : 0;
        check.finalAddress = letter == 'O' ? site : "";
        pass.checks.push_back(check);
        // An event is pushed only when the status text changes, just as the list's rows would show
        // it.
        if (next != status) {
            pass.events.push_back({site, 0, status, next});
        }
        status = next;
        ASSERT_TRUE(store.RecordPass(pass).ok);
    }
}

class HistoryStoreTest : public ::testing::Test {
   protected:
    // Each test opens the store on a new file in its own folder. A failed open stops the test
    // before its body runs.
    void SetUp() override { ASSERT_TRUE(store.Open(Path()).ok); }
    std::string Path() const { return (dir.Path() / "history.sqlite").string(); }

    TempDir dir;
    HistoryStore store;
};

struct OutageCase {
    const char* timeline;
    // Each expected outage: first and last failing pass (-1: still open at the end), statuses.
    struct Expected {
        int first;
        int end;
        std::vector<std::string> seen;
        std::int64_t ownDownSeconds;
    };
    std::vector<Expected> outages;
    // These are the expected uptime figures: counted checks, failures, passes excluded because the
    // own connection was down, and seconds the own connection was down.
    std::int64_t checks, failures, excluded, ownDownSeconds;
};

TEST_F(HistoryStoreTest, PassesGiveOutagesAndUptime) {
    const std::vector<OutageCase> cases = {
        {"OOOO", {}, 4, 0, 0, 0},
        {"OOPPPOO", {{2, 5, {"Page Not Found"}, 0}}, 7, 3, 0, 0},
        {"ONSSOO", {{1, 4, {"No Connection", "SERVER DOWN"}, 0}}, 6, 3, 0, 0},
        // The own connection's down time is nobody's outage and not counted against the site.
        {"OODDDOO", {}, 4, 0, 3, 180},
        // A site already down stays down through the own connection's outage.
        {"OSSDDSO", {{1, 6, {"SERVER DOWN"}, 120}}, 5, 3, 2, 120},
        {"OPOPPP", {{1, 2, {"Page Not Found"}, 0}, {3, -1, {"Page Not Found"}, 0}}, 6, 4, 0, 0},
        // Failing again after "WAS DOWN" is a new outage; answering keeps "WAS DOWN".
        {"OSOSO", {{1, 2, {"SERVER DOWN"}, 0}, {3, 4, {"SERVER DOWN"}, 0}}, 5, 2, 0, 0},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const OutageCase& c = cases[n];
        SCOPED_TRACE(c.timeline);
        // Each case gets its own site and its own day, so outages and uptime from one case cannot
        // fall into another case's window.
        const std::string site = "https://case-" + std::to_string(n) + ".test/";
        const std::int64_t start = kStart + static_cast<std::int64_t>(n) * kDay;
        RecordTimeline(store, c.timeline, start, site);
        // The window ends one minute after the last pass. An outage still open is measured up to
        // that point.
        const std::int64_t end = start + static_cast<std::int64_t>(strlen(c.timeline)) * kMinute;

        const OutageList list = store.Outages(site, start, end);
        EXPECT_EQ(list.error, "");
        ASSERT_EQ(list.outages.size(), c.outages.size());
        for (std::size_t i = 0; i < c.outages.size(); ++i) {
            const Outage& got = list.outages[i];
            const auto& want = c.outages[i];
            EXPECT_EQ(got.start, start + want.first * kMinute);
            if (want.end < 0) {
                EXPECT_FALSE(got.end.has_value());
                EXPECT_EQ(got.durationSeconds, end - got.start);
            } else {
                EXPECT_EQ(got.end, start + want.end * kMinute);
                EXPECT_EQ(got.durationSeconds, (want.end - want.first) * kMinute);
            }
            EXPECT_EQ(got.seen, want.seen);
            EXPECT_EQ(got.ownConnectionDownSeconds, want.ownDownSeconds);
        }

        const Uptime uptime = store.UptimeOf(site, start, end);
        EXPECT_EQ(uptime.checks, c.checks);
        EXPECT_EQ(uptime.failures, c.failures);
        EXPECT_EQ(uptime.excludedChecks, c.excluded);
        EXPECT_EQ(uptime.ownConnectionDownSeconds, c.ownDownSeconds);
        ASSERT_TRUE(uptime.percent.has_value());
        // For example, "OOPPPOO" gives 100 × (7 − 3) / 7. Excluded D passes are in neither figure.
        EXPECT_DOUBLE_EQ(*uptime.percent, 100.0 * (c.checks - c.failures) / c.checks);

        // Packing the hours changes none of it.
        ASSERT_TRUE(store.Prune(end + 2 * 3600, std::chrono::seconds(30)).ok);
        EXPECT_EQ(store.Outages(site, start, end).outages.size(), c.outages.size());
        EXPECT_EQ(store.UptimeOf(site, start, end).failures, c.failures);
    }
}

TEST_F(HistoryStoreTest, OutageStartedBeforeTheRangeIsListedAndOldOnesAreNot) {
    RecordTimeline(store, "OPOSSSSO");
    // The window starts at minute 4. The P outage at minutes 1 to 2 lies wholly before it and is
    // left out. The S outage from minute 3 is listed with its true start, not clipped to the
    // window.
    const OutageList list = store.Outages(kSite, kStart + 4 * kMinute, kStart + 8 * kMinute);
    ASSERT_EQ(list.outages.size(), 1u);
    EXPECT_EQ(list.outages[0].start, kStart + 3 * kMinute);
    EXPECT_EQ(list.outages[0].end, kStart + 7 * kMinute);
}

TEST_F(HistoryStoreTest, OwnConnectionPeriodIsRecordedOncePerPeriod) {
    RecordTimeline(store, "ODDDODO");
    // Two periods: minutes 1-4 and 5-6; the window asks for part of the first.
    EXPECT_EQ(store.UptimeOf(kSite, kStart, kStart + 7 * kMinute).ownConnectionDownSeconds,
              4 * kMinute);
    // A one-minute window inside the first period counts only its overlap, 60 s, not the whole
    // period.
    EXPECT_EQ(
        store.UptimeOf(kSite, kStart + 2 * kMinute, kStart + 3 * kMinute).ownConnectionDownSeconds,
        kMinute);
}

// Checks with every field set differently, in two hours.
std::vector<CheckRecord> VariedChecks(const std::string& address, std::int64_t start) {
    // There are 12 checks, 10 minutes apart plus i % 3 seconds, covering minutes 0 to 110 across
    // two hours. Even i takes a status from the table, which includes an empty string. Odd i gets
    // an OK text.
    std::vector<CheckRecord> checks;
    const char* statuses[] = {"OK 01:02:03", "CHANGED", "No Connection", "", "WAS DOWN"};
    for (int i = 0; i < 12; ++i) {
        CheckRecord check;
        check.address = address;
        check.time = start + i * 600 + (i % 3);
        check.verdict = static_cast<CheckVerdict>(i % 3);
        check.status = i % 2 ? OkAt(check.time) : statuses[i % 5];
        check.httpCode = i % 4 == 0 ? 0 : 200 + i;
        check.totalMs = 40 * i * i;
        check.firstByteMs = 7 * i;
        // The final address varies between the address itself, an empty string, and the address
        // plus a non-ASCII character.
        check.finalAddress = i % 3 == 0 ? address : i % 3 == 1 ? "" : address + "next/" + "é";
        check.bytes = i < 6 ? 5000 : 5000 - i * 1000;
        // Checks 3, 7 and 11 have no certificate expiry, so the last check that carries one is
        // checks[10], as the test expects below.
        if (i % 4 != 3) {
            check.certificateExpiry = start + 30 * kDay - i;
        }
        check.ownConnectionDown = i == 5;
        checks.push_back(check);
    }
    return checks;
}

TEST_F(HistoryStoreTest, ChecksReadBackExactlyBeforeAndAfterPacking) {
    const std::vector<CheckRecord> checks = VariedChecks(kSite, kStart);
    for (const CheckRecord& check : checks) {
        PassRecord pass;
        pass.time = check.time;
        pass.checks = {check};
        pass.ownConnectionDown = check.ownConnectionDown;
        ASSERT_TRUE(store.RecordPass(pass).ok);
    }
    // Comparing whole vectors requires every field of every check to round-trip exactly, including
    // the optional expiry and the own-connection flag.
    EXPECT_EQ(store.Checks(kSite, kStart, kStart + kDay), checks);
    ASSERT_EQ(store.LastCheck(kSite).check, checks.back());

    // Pruning at three hours after kStart makes both hours of checks old enough to be packed.
    const PruneOutcome pruned = store.Prune(kStart + 3 * 3600, std::chrono::seconds(30));
    ASSERT_TRUE(pruned.ok) << pruned.error;
    EXPECT_EQ(store.Checks(kSite, kStart, kStart + kDay), checks);
    EXPECT_EQ(store.LastCheck(kSite).check, checks.back());
    const CheckLookup certificate = store.LastCertificate(kSite);
    ASSERT_TRUE(certificate.check.has_value());
    EXPECT_EQ(certificate.check->time, checks[10].time);
    EXPECT_EQ(certificate.check->certificateExpiry, kStart + 30 * kDay - 10);

    // A late check for an hour already packed joins it.
    CheckRecord late = checks[2];
    late.time += 1;
    ASSERT_TRUE(store.RecordPass({late.time, {late}, {}, false}).ok);
    ASSERT_TRUE(store.Prune(kStart + 3 * 3600, std::chrono::seconds(30)).ok);
    EXPECT_EQ(store.Checks(kSite, kStart, kStart + kDay).size(), checks.size() + 1);
}

TEST_F(HistoryStoreTest, OldChecksBecomeHourlySummariesThenExpire) {
    const std::int64_t now = kStart + 400 * kDay;
    const std::int64_t hour = kStart + 300 * kDay;  // past the single checks, within two years
    std::vector<CheckRecord> checks;
    // Each value is the total time of one check. Check 3 fails and check 4 falls in an
    // own-connection outage, so only 100, 300 and 200 count toward the min, median and max: 100,
    // 200 and 300. The hour's check count is 4, because the own-connection check is left out.
    const int times[] = {100, 300, 200, 0, 50};
    for (int i = 0; i < 5; ++i) {
        CheckRecord check;
        check.address = kSite;
        check.time = hour + i * 600;
        check.verdict = i == 3 ? CheckVerdict::Failed : CheckVerdict::Unchanged;
        check.status = i == 3 ? "No Connection" : OkAt(check.time);
        check.totalMs = times[i];
        check.ownConnectionDown = i == 4;
        checks.push_back(check);
    }
    CheckRecord expired = checks[0];
    // At 800 days before now, this check is past the two years the hour summaries are kept, so it
    // must disappear completely.
    expired.time = now - 800 * kDay;
    CheckRecord recent = checks[0];
    recent.time = now - 10 * kDay;
    recent.totalMs = 900;
    ASSERT_TRUE(store.RecordPass({expired.time, {expired}, {}, false}).ok);
    for (const CheckRecord& check : checks) {
        ASSERT_TRUE(store.RecordPass({check.time, {check}, {}, check.ownConnectionDown}).ok);
    }
    ASSERT_TRUE(store.RecordPass({recent.time, {recent}, {}, false}).ok);

    // A budget of nothing does nothing and says so; the work is done over later calls.
    const PruneOutcome none = store.Prune(now, std::chrono::milliseconds(0));
    EXPECT_TRUE(none.ok);
    EXPECT_FALSE(none.finished);
    EXPECT_EQ(store.Checks(kSite, hour, hour + 3600).size(), 5u);
    PruneOutcome pruned;
    // The first call always runs, because the default pruned.finished cannot be trusted. After
    // that, calls repeat until pruning reports finished, up to 10 calls.
    for (int call = 0; call < 10 && (call == 0 || !pruned.finished); ++call) {
        pruned = store.Prune(now, std::chrono::seconds(30));
        ASSERT_TRUE(pruned.ok) << pruned.error;
    }
    EXPECT_TRUE(pruned.finished);

    EXPECT_TRUE(store.Checks(kSite, hour, hour + 3600).empty());
    const ResponseTimes year = store.ResponseTimesOf(kSite, now - 365 * kDay, now);
    ASSERT_EQ(year.hours.size(), 1u);
    const HourSummary& summary = year.hours[0];
    EXPECT_EQ(summary.hour, hour);
    EXPECT_EQ(summary.checks, 4);
    EXPECT_EQ(summary.failures, 1);
    EXPECT_EQ(summary.minMs, 100);
    EXPECT_EQ(summary.medianMs, 200);
    EXPECT_EQ(summary.maxMs, 300);
    ASSERT_EQ(year.points.size(), 1u);
    // The check from 10 days ago is still kept on its own, so it comes back as a single point. At
    // 900 ms, it is also the slowest in the year.
    EXPECT_EQ(year.points[0].totalMs, 900);
    EXPECT_EQ(year.slowestMs, 900);
    EXPECT_EQ(year.slowestAt, recent.time);
    EXPECT_EQ(year.medianMs, 200);

    const Uptime uptime = store.UptimeOf(kSite, now - 365 * kDay, now);
    // Five checks: the four in the hour summary plus the recent one. The one failure is the
    // summarised No Connection check.
    EXPECT_EQ(uptime.checks, 5);
    EXPECT_EQ(uptime.failures, 1);
    EXPECT_TRUE(store.Checks(kSite, 0, now - 700 * kDay).empty());
    EXPECT_EQ(store.UptimeOf(kSite, 0, now - 700 * kDay).checks, 0);
}

TEST_F(HistoryStoreTest, OddAddressesAreStoredAsTheyAre) {
    const std::vector<std::string> addresses = {
        "http://a.test/?q=\"x'y\"",
        "http://a.test/%s%n%d%%20",
        "http://a.test/\nsecond line\r\n",
        "http://a.test/'); DROP TABLE sites; --",
        std::string("http://a.test/\0after", 20),
        "http://a.test/\xff\xfe not utf-8",
        "http://a.test/" + std::string(10 * 1024, 'x'),
        "HTTP://A.TEST/",
        "http://a.test",
        "http://a.test/",
    };
    PassRecord pass;
    pass.time = kStart;
    for (const std::string& address : addresses) {
        CheckRecord check;
        check.address = address;
        check.time = kStart;
        check.status = address;
        check.finalAddress = address + "#final";
        pass.checks.push_back(check);
        pass.events.push_back({address, 0, "", "No Connection"});
    }
    ASSERT_TRUE(store.RecordPass(pass).ok);
    // The first round reads the single checks. The second reads them after pruning has packed them
    // into hours.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            SCOPED_TRACE(i);
            const CheckLookup last = store.LastCheck(addresses[i]);
            ASSERT_TRUE(last.check.has_value());
            EXPECT_EQ(last.check->address, addresses[i]);
            EXPECT_EQ(last.check->status, addresses[i]);
            EXPECT_EQ(last.check->finalAddress, addresses[i] + "#final");
            EXPECT_EQ(store.Checks(addresses[i], 0, kStart + 1).size(), 1u);
            EXPECT_EQ(store.Outages(addresses[i], 0, kStart + 60).outages.size(), 1u);
        }
        ASSERT_TRUE(store.Prune(kStart + 2 * 3600, std::chrono::seconds(30)).ok);
    }
    EXPECT_FALSE(store.LastCheck("http://a.test/%").check.has_value());

    // Clearing one site removes its checks and outages but leaves the other sites alone.
    ASSERT_TRUE(store.ClearSite(addresses[0]).ok);
    EXPECT_FALSE(store.LastCheck(addresses[0]).check.has_value());
    EXPECT_TRUE(store.Outages(addresses[0], 0, kStart + 60).outages.empty());
    EXPECT_TRUE(store.LastCheck(addresses[1]).check.has_value());
    // A cleared site starts a new history when checked again.
    pass.checks.resize(1);
    pass.events.clear();
    pass.time = pass.checks[0].time = kStart + 7200;
    ASSERT_TRUE(store.RecordPass(pass).ok);
    EXPECT_EQ(store.Checks(addresses[0], 0, kStart + kDay).size(), 1u);
}

TEST(HistoryPathTest, FollowsTheDataFolder) {
    // An absolute data folder is used as given. A null or relative one falls back to .local/share
    // under the home folder, and with no usable folder the result is empty.
    EXPECT_EQ(HistoryStore::PathFor("/data", "/home/u"),
              "/data/Quennet/Orvalis Pro/history.sqlite");
    EXPECT_EQ(HistoryStore::PathFor(nullptr, "/home/u"),
              "/home/u/.local/share/Quennet/Orvalis Pro/history.sqlite");
    EXPECT_EQ(HistoryStore::PathFor("relative", "/home/u"),
              "/home/u/.local/share/Quennet/Orvalis Pro/history.sqlite");
    EXPECT_EQ(HistoryStore::PathFor("", nullptr), "");
}

}  // namespace
}  // namespace orvalis
