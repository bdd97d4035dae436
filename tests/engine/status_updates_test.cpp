/*
 * Tests that StatusUpdates rewrites the status and reason columns of each site row whose address
 * matches a page exactly, and drives the alert tray, the window and the down-host lists from those
 * changes. The fixture owns a row list that records when a row walk is under way, a tray and a
 * window that write to one shared journal, mail settings, the down lists and a fake clock, and
 * hands them all to one StatusUpdates. Each test seeds rows, calls Mark or Classify methods, and
 * compares the status column and the journal's ordered entries with literal expectations.
 */
#include "engine/status_updates.h"

#include <gtest/gtest.h>

#include "engine/memory_site_list.h"
#include "engine/site_status.h"
#include "support/engine_fakes.h"

namespace orvalis {
namespace {

using test::FakeClock;
using test::FakeWindow;
using test::Journal;
using test::RecordingAlertTray;

// Knows whether a caller is inside one of its row walks.
class WatchedSiteList : public MemorySiteList {
   public:
    // The flag is raised before the base walk and lowered after it, so any call made from inside
    // visit sees true.
    void UpdateRows(const std::function<bool(SiteEntry&)>& visit) override {
        inside = true;
        MemorySiteList::UpdateRows(visit);
        inside = false;
    }
    void UpdateRowsWithAddress(const std::string& address,
                               const std::function<bool(int, SiteEntry&)>& visit) override {
        inside = true;
        MemorySiteList::UpdateRowsWithAddress(address, visit);
        inside = false;
    }
    // Read by the fixture's tray hook to catch tray calls made during a walk.
    bool inside = false;
};

struct UpdatesFixture : testing::Test {
    Journal journal;
    WatchedSiteList list;
    RecordingAlertTray tray{journal};
    FakeWindow window{journal};
    SharedSettings settings;
    DownLists downLists;
    FakeClock clock;
    // Declared last because members initialize in declaration order, so every object passed by
    // reference here is already constructed.
    StatusUpdates updates{list, tray, window, settings, downLists, clock};

    void SetUp() override {
        // Fails the test whenever StatusUpdates reaches the tray while one of the list's walks is
        // still running.
        tray.onCall = [this] { EXPECT_FALSE(list.inside) << "tray called inside a list walk"; };
        // Complete mail settings, so down hosts are queued for mail; the mail-settings test blanks
        // each field in turn to show that none is optional.
        settings.Update([](AppSettings& s) {
            s.SendEmail = 1;
            s.SmtpServer = "mail.test";
            s.EmailAddress = "me@mail.test";
            s.SenderEmail = "monitor@mail.test";
        });
    }

    void Rows(std::initializer_list<std::pair<const char*, const char*>> rows) {
        for (auto [address, status] : rows) {
            // InsertRow with -1 appends, so rows keep the order given, which Statuses and the
            // expected vectors rely on.
            list.SetRowText(list.InsertRow(-1, address), kColumnStatus, status);
        }
    }
    std::vector<std::string> Statuses() const {
        std::vector<std::string> statuses;
        for (int row = 0; row < list.CountRows(); ++row) {
            statuses.push_back(list.GetRowText(row, kColumnStatus));
        }
        return statuses;
    }
};

constexpr const char* kPage = "http://www.site.test/a";

TEST_F(UpdatesFixture, EveryRowWithTheExactAddressRaisesItsOwnAlert) {
    Rows({{kPage, ""},
          {"HTTP://WWW.SITE.TEST/A", ""},
          {kPage, "OK 09:00:00"},
          {kPage, "No Connection"}});
    // The uppercase address is a different row, and a "No Connection" row is left alone; each row
    // that turns CHANGED gets its own popup and ChangedFlash, in row order.
    updates.MarkChanged(kPage);
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"CHANGED", "", "CHANGED", "No Connection"}));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{
                                     "popup Web page was changed:|http://www.site.test/a|30|error",
                                     "event ChangedFlash",
                                     "popup Web page was changed:|http://www.site.test/a|30|error",
                                     "event ChangedFlash",
                                 }));
}

TEST_F(UpdatesFixture, OkTakesTheClockTimeAndTurnsServerDownIntoWasDown) {
    Rows({{kPage, ""}, {kPage, "SERVER DOWN"}, {kPage, "CHANGED"}, {kPage, "Page Not Found"}});
    // Rows with "" or "Page Not Found" get the clock's OK text, "SERVER DOWN" becomes "WAS DOWN",
    // and "CHANGED" stays.
    updates.MarkOk(kPage);
    const std::string ok = FormatOkStatus(clock.Now());
    EXPECT_EQ(Statuses(), (std::vector<std::string>{ok, "WAS DOWN", "CHANGED", ok}));
    // The server is back: its "Server is down:" popups go, under the page's and the host's name.
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"withdraw http://www.site.test/a",
                                                           "withdraw www.site.test"}));
    journal.Clear();
    // No row is down any more, so the second call leaves "WAS DOWN" as it is and withdraws
    // nothing.
    updates.MarkOk(kPage);
    EXPECT_EQ(list.GetRowText(1, kColumnStatus), "WAS DOWN");
    EXPECT_TRUE(journal.Entries().empty());
}

// A server down again after "WAS DOWN" raises what a first outage raises: a popup for each row,
// the flashing while the window is hidden, and its host on the down list for the alert mail.
TEST_F(UpdatesFixture, DownAgainOverridesEveryStatusAndAlertsAsAFirstOutage) {
    Rows({{kPage, "WAS DOWN"}, {kPage, "CHANGED"}, {"http://other.test/", "WAS DOWN"}});
    // The window starts hidden, so each matching row raises a popup with the page as its text,
    // followed by DownFlash; the other.test row is left alone.
    updates.MarkDownAgain(kPage, "www.site.test", "connection refused");
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"SERVER DOWN", "SERVER DOWN", "WAS DOWN"}));
    EXPECT_EQ(list.GetRowText(1, kColumnReason), "connection refused");
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{
                                     "popup Server is down:|http://www.site.test/a|30|error",
                                     "event DownFlash",
                                     "popup Server is down:|http://www.site.test/a|30|error",
                                     "event DownFlash",
                                 }));
    // The host, not the page, goes on the down list.
    EXPECT_EQ(downLists.Pending(), "www.site.test");

    // With the window in view the popup still comes, the flashing does not; the mail does.
    journal.Clear();
    window.visible = true;
    // Row 2 is the other.test row, which the earlier call left untouched.
    list.SetRowText(2, kColumnStatus, "WAS DOWN");
    updates.MarkDownAgain("http://other.test/", "other.test", "no answer in 30 s");
    EXPECT_EQ(journal.Entries(),
              (std::vector<std::string>{"popup Server is down:|http://other.test/|30|error"}));
    // Queued hosts are joined by a blank line.
    EXPECT_EQ(downLists.Pending(), "www.site.test\n\nother.test");
    // HandOff moves the pending text into Mail and returns true.
    EXPECT_TRUE(downLists.HandOff()) << "the second outage goes out with the next alert mail";
    EXPECT_EQ(downLists.Mail(), "www.site.test\n\nother.test");
}

TEST_F(UpdatesFixture, ServerDownAlertsOnlyWhileTheWindowIsHidden) {
    Rows({{kPage, "Page Not Found"}, {"http://b.test/", ""}});
    window.visible = true;
    // With the window visible the row still turns SERVER DOWN and the host is still queued, but
    // the journal stays empty.
    updates.MarkServerDown(kPage, "www.site.test", "connection refused");
    EXPECT_EQ(list.GetRowText(0, kColumnStatus), "SERVER DOWN");
    EXPECT_TRUE(journal.Entries().empty());
    EXPECT_EQ(downLists.Pending(), "www.site.test");

    window.visible = false;
    updates.MarkServerDown("http://b.test/", "b.test", "name not found");
    // Unlike MarkDownAgain, this popup carries the host name rather than the page.
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"popup Server is down:|b.test|30|error",
                                                           "event DownFlash"}));
    EXPECT_EQ(downLists.Pending(), "www.site.test\n\nb.test");

    journal.Clear();
    updates.MarkServerDown(kPage, "www.site.test",
                           "connection refused");  // already down: nothing at all
    EXPECT_TRUE(journal.Entries().empty());
}

TEST_F(UpdatesFixture, DownHostsAreListedOnlyWithCompleteMailSettings) {
    // Each entry removes one mail setting from an otherwise complete copy.
    const std::function<void(AppSettings&)> gaps[] = {
        [](AppSettings& s) { s.SendEmail = 0; },
        [](AppSettings& s) { s.SmtpServer.clear(); },
        [](AppSettings& s) { s.EmailAddress.clear(); },
        [](AppSettings& s) { s.SenderEmail.clear(); },
    };
    for (const auto& gap : gaps) {
        // A fresh settings object and down list for each gap keep the rounds apart; the tray and
        // the list are shared, so the walk check still applies.
        SharedSettings incomplete;
        incomplete.Update([&](AppSettings& s) {
            s = settings.Get();
            gap(s);
        });
        DownLists lists;
        StatusUpdates withGap{list, tray, window, incomplete, lists, clock};
        // One row is added and removed each round, so the list holds exactly that row during each
        // call.
        list.InsertRow(-1, kPage);
        withGap.MarkServerDown(kPage, "www.site.test", "connection refused");
        EXPECT_EQ(lists.Pending(), "");
        list.DeleteRow(0);
    }
}

TEST_F(UpdatesFixture, ClassifyFailureWritesOnlyOverOpenStatuses) {
    Rows({{kPage, ""},
          {kPage, "OK 09:00:00"},
          {kPage, "Page Not Found"},
          {kPage, "SERVER DOWN"},
          {kPage, "ok 09:00:00"}});
    // An unreachable page turns "" and "OK ..." into "No Connection"; the lowercase "ok ..." is
    // not matched, so that comparison is case-sensitive.
    updates.ClassifyFailure(kPage, false, "connection refused");
    EXPECT_EQ(Statuses(),
              (std::vector<std::string>{"No Connection", "No Connection", "Page Not Found",
                                        "SERVER DOWN", "ok 09:00:00"}));
    // A reachable failure does not overwrite "No Connection".
    updates.ClassifyFailure(kPage, true, "HTTP 500 Internal Server Error");
    EXPECT_EQ(list.GetRowText(0, kColumnStatus), "No Connection");
}

// The reason of the last failure stays with a failed row, follows its later failures, and goes
// when the row is fine again or the user clears or edits it.
TEST_F(UpdatesFixture, TheLastFailuresReasonStaysWithTheFailedRow) {
    // Collects the reason column in row order, as Statuses does for the status column.
    const auto reasons = [this] {
        std::vector<std::string> texts;
        for (int row = 0; row < list.CountRows(); ++row) {
            texts.push_back(list.GetRowText(row, kColumnReason));
        }
        return texts;
    };
    Rows({{kPage, ""}, {kPage, "Page Not Found"}, {kPage, "CHANGED"}, {kPage, "SERVER DOWN"}});
    // Only the open row and the "Page Not Found" row take the reason; CHANGED and SERVER DOWN keep
    // an empty one.
    updates.ClassifyFailure(kPage, true, "HTTP 500 Internal Server Error");
    EXPECT_EQ(reasons(), (std::vector<std::string>{"HTTP 500 Internal Server Error",
                                                   "HTTP 500 Internal Server Error", "", ""}));
    // "Page Not Found" is not overwritten by "No Connection", yet the reason of both failed rows
    // still moves to the new one.
    updates.ClassifyFailure(kPage, false, "connection refused");
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Page Not Found", "Page Not Found", "CHANGED",
                                                    "SERVER DOWN"}));
    EXPECT_EQ(reasons(),
              (std::vector<std::string>{"connection refused", "connection refused", "", ""}));
    // Rows 0 to 2 go down and take the new reason; row 3 was already down and keeps its empty
    // reason.
    updates.MarkServerDown(kPage, "www.site.test", "no answer in 30 s");
    EXPECT_EQ(reasons(), (std::vector<std::string>{"no answer in 30 s", "no answer in 30 s",
                                                   "no answer in 30 s", ""}));

    // Back up: "WAS DOWN" still tells what the outage was; a page fine again tells nothing.
    updates.MarkOk(kPage);
    EXPECT_EQ(Statuses(),
              (std::vector<std::string>{"WAS DOWN", "WAS DOWN", "WAS DOWN", "WAS DOWN"}));
    EXPECT_EQ(reasons()[0], "no answer in 30 s");
    list.SetRowText(0, kColumnStatus, "");                         // the user's Clear
    list.SetRowText(1, kColumnAddress, "http://www.site.test/b");  // the user's edit
    // No StatusUpdates call happens between these lines, so the list itself drops the reason when
    // a row's status is cleared or its address edited.
    EXPECT_EQ(reasons(), (std::vector<std::string>{"", "", "no answer in 30 s", ""}));
    // Row 0 is open again, so it takes "Page Not Found" and this reason; MarkOk then gives it an
    // OK status and empties the reason.
    updates.ClassifyFailure(kPage, true, "the page's title says 404");
    updates.MarkOk(kPage);
    EXPECT_EQ(reasons()[0], "");
    EXPECT_TRUE(IsOkStatus(Statuses()[0]));
}

}  // namespace
}  // namespace orvalis
