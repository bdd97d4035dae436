/*
 * Tests RunOnePass, which checks each row of a site list once, writes a status into the row and
 * sums the pass up in an exit code. The fixture starts local HTTP servers on loopback port 80 for
 * the monitored host and the two reference sites. It fills a MemorySiteList whose rows carry the
 * fingerprint of kOldBody and runs the pass with a fake clock. The cases order the outcomes Ok,
 * Changed, Failed and NoConnection, and the exit code follows the worst row. Other tests cover an
 * offline computer, which fetches nothing, and a row already marked CHANGED, which keeps that
 * mark.
 */
#include "shell/one_pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/memory_site_list.h"
#include "engine/page_probe.h"
#include "engine/site_entry.h"
#include "engine/site_status.h"
#include "support/engine_fakes.h"
#include "support/http_test_server.h"

namespace orvalis {
namespace {

using test::FakeClock;
using test::HttpResponse;
using test::HttpTestServer;

// Each pretend host is a loopback address of its own on port 80, since the root page and the
// reference sites are asked on port 80 of a bare host; nothing listens on the silent ones.
constexpr const char* kSiteHost = "127.0.13.2";
// No server listens here, so a fetch fails at connecting: "SERVER DOWN" while the references
// answer, "No Connection" when they are silent too.
constexpr const char* kSilentHost = "127.0.13.9";
const ReferenceSites kReferencesUp{"127.0.13.3", "127.0.13.4"};
// Nothing serves these addresses, so the pass cannot reach either reference and a failing row
// reads "No Connection", as in the last case.
const ReferenceSites kReferencesSilent{"127.0.13.7", "127.0.13.8"};
// Every row's stored fingerprint is taken from this body, so /fine and /also match it and /new
// does not.
constexpr const char* kOldBody = "<html>old content</html>";

std::string Page(const char* host, const char* path) {
    return std::string("http://") + host + path;
}

// Folds the content into value-initialized words the same way the pass does, giving the
// fingerprint a row must carry to count as unchanged.
FingerprintWords FingerprintOf(const std::string& content) {
    FingerprintWords words{};
    UpdateFingerprint(content, words);
    return words;
}

// Each test gets fresh servers, settings, rows and clock; the servers stop when the fixture is
// destroyed.
struct OnePass : testing::Test {
    HttpTestServer site{kSiteHost, 80};
    HttpTestServer firstReference{kReferencesUp.first, 80};
    HttpTestServer secondReference{kReferencesUp.second, 80};
    SharedSettings settings;
    MemorySiteList sites;
    FakeClock clock;

    void SetUp() override {
        site.Serve("/", HttpResponse::Ok("root"));
        site.Serve("/fine", HttpResponse::Ok(kOldBody));
        site.Serve("/also", HttpResponse::Ok(kOldBody));
        site.Serve("/new", HttpResponse::Ok("<html>new content</html>"));
        site.Serve("/missing", HttpResponse::Status(404, ""));
        firstReference.Serve("/", HttpResponse::Ok("one"));
        secondReference.Serve("/", HttpResponse::Ok("two"));
        // Turns change checking on; the CHANGED cases rely on fingerprints being compared.
        settings.Update([](AppSettings& s) { s.CheckForChanges = 1; });
    }

    // Appends, so the rows keep the order of the calls, which is the order the report is compared
    // in; each row starts with the given status and the old body's fingerprint.
    void AddRow(const std::string& address, const std::string& status = "") {
        const int row = sites.InsertRow(sites.CountRows(), address);
        sites.SetRowText(row, kColumnStatus, status);
        sites.SetFingerprint(row, std::make_shared<PageFingerprint>(FingerprintOf(kOldBody)));
    }

    // Defaults to ProbeNetwork, which really fetches over HTTP; the fake clock lets finishedAt be
    // compared exactly.
    OnePassReport Run(const ReferenceSites& references, CheckerNetwork network = ProbeNetwork()) {
        return RunOnePass(settings, sites, OnePassPorts{std::move(network), references, clock});
    }
};

TEST_F(OnePass, TheExitCodeFollowsTheWorstOutcomeOfThePass) {
    struct Case {
        const char* name;
        std::vector<std::string> pages;
        ReferenceSites references;
        std::vector<std::string> statuses;  // "OK" stands for any OK status
        CheckExitCode code;
    };
    const std::string fine = Page(kSiteHost, "/fine");
    const std::string changed = Page(kSiteHost, "/new");
    const std::string missing = Page(kSiteHost, "/missing");
    const std::string silent = Page(kSilentHost, "/");
    // Mixed cases show the ranking: CHANGED with "Page Not Found" gives Failed, and "Page Not
    // Found" with "No Connection" gives NoConnection.
    const Case cases[] = {
        {"all fine",
         {fine, Page(kSiteHost, "/also")},
         kReferencesUp,
         {"OK", "OK"},
         CheckExitCode::AllOk},
        {"no site at all", {}, kReferencesUp, {}, CheckExitCode::AllOk},
        {"one changed", {fine, changed}, kReferencesUp, {"OK", "CHANGED"}, CheckExitCode::Changed},
        {"page missing, server up",
         {changed, missing},
         kReferencesUp,
         {"CHANGED", "Page Not Found"},
         CheckExitCode::Failed},
        {"server down, references up",
         {fine, silent},
         kReferencesUp,
         {"OK", "SERVER DOWN"},
         CheckExitCode::Failed},
        {"connection down",
         {missing, silent},
         kReferencesSilent,
         {"Page Not Found", "No Connection"},
         CheckExitCode::NoConnection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives across all cases, so the previous case's rows are removed first.
        while (sites.CountRows() > 0) {
            sites.DeleteRow(0);
        }
        for (const std::string& page : c.pages) {
            AddRow(page);
        }
        const OnePassReport report = Run(c.references);
        EXPECT_EQ(report.exitCode, c.code);
        // Checked with ASSERT because the loop below indexes both vectors by it.
        ASSERT_EQ(report.sites.size(), c.statuses.size());
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            const SiteCheck& check = report.sites[i];
            EXPECT_EQ(check.address, c.pages[i]);
            EXPECT_TRUE(check.checked);
            // An OK status carries more text, such as a time, so only IsOkStatus is checked.
            if (c.statuses[i] == "OK") {
                EXPECT_TRUE(IsOkStatus(check.status)) << check.status;
            } else {
                EXPECT_EQ(check.status, c.statuses[i]);
            }
            // The row itself carries the verdict, as in the window.
            EXPECT_EQ(sites.GetRowText(static_cast<int>(i), kColumnStatus), check.status);
        }
    }
}

TEST_F(OnePass, EachSiteReportsWhatItsFetchMeasured) {
    AddRow(Page(kSiteHost, "/fine"));
    AddRow(Page(kSiteHost, "/missing"));
    AddRow(Page(kSilentHost, "/"));
    const OnePassReport report = Run(kReferencesUp);
    ASSERT_EQ(report.sites.size(), 3u);
    EXPECT_EQ(report.sites[0].measures.httpStatus, 200);
    EXPECT_EQ(report.sites[0].measures.bytes, std::string(kOldBody).size());
    EXPECT_EQ(report.sites[0].outcome, SiteOutcome::Ok);
    EXPECT_EQ(report.sites[1].measures.httpStatus, 404);
    EXPECT_EQ(report.sites[1].outcome, SiteOutcome::Failed);
    EXPECT_FALSE(report.sites[1].reason.empty());
    // No HTTP answer came from the silent host, so no status code was measured.
    EXPECT_EQ(report.sites[2].measures.httpStatus, 0);
    EXPECT_EQ(report.sites[2].outcome, SiteOutcome::Failed);
    // The test never moves the fake clock, so the pass's finish stamp must equal its current
    // reading.
    EXPECT_EQ(report.finishedAt, clock.Now());
}

TEST_F(OnePass, AnOfflineComputerFetchesNothingAndReportsTheConnectionDown) {
    AddRow(Page(kSiteHost, "/fine"));
    CheckerNetwork offline = ProbeNetwork();
    // Only the connection test is replaced; fetching stays real, so a request would show on the
    // server.
    offline.isConnected = [] { return false; };
    const OnePassReport report = Run(kReferencesUp, offline);
    EXPECT_EQ(report.exitCode, CheckExitCode::NoConnection);
    ASSERT_EQ(report.sites.size(), 1u);
    // Without a connection no row is checked, and the row's status stays empty.
    EXPECT_FALSE(report.sites[0].checked);
    EXPECT_EQ(report.sites[0].status, "");
    EXPECT_EQ(site.RequestCount("/fine"), 0);
}

TEST_F(OnePass, APageStillMarkedChangedCountsAsChangedAndStaysSo) {
    AddRow(Page(kSiteHost, "/fine"), "CHANGED");
    const OnePassReport report = Run(kReferencesUp);
    EXPECT_EQ(report.exitCode, CheckExitCode::Changed);
    // /fine still serves the old body, so a fresh check alone would give OK; the earlier CHANGED
    // mark outlasts it.
    EXPECT_EQ(sites.GetRowText(0, kColumnStatus), "CHANGED");
}

TEST(OutcomeOfStatus, EveryStatusHasItsMeaningForTheExitCode) {
    EXPECT_EQ(OutcomeOfStatus("OK 14:03:59"), SiteOutcome::Ok);
    EXPECT_EQ(OutcomeOfStatus("WAS DOWN"), SiteOutcome::Ok);
    EXPECT_EQ(OutcomeOfStatus("CHANGED"), SiteOutcome::Changed);
    EXPECT_EQ(OutcomeOfStatus("Page Not Found"), SiteOutcome::Failed);
    EXPECT_EQ(OutcomeOfStatus("SERVER DOWN"), SiteOutcome::Failed);
    EXPECT_EQ(OutcomeOfStatus("No Connection"), SiteOutcome::NoConnection);
    // An empty status and any unrecognized text, like a lower-case "ok", count as NoConnection.
    EXPECT_EQ(OutcomeOfStatus(""), SiteOutcome::NoConnection);
    EXPECT_EQ(OutcomeOfStatus("ok 14:03:59"), SiteOutcome::NoConnection);
}

}  // namespace
}  // namespace orvalis
