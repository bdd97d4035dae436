/*
 * Tests the per-site details window against a real history store filled with three days of
 * ten-minute checks and one outage. Each figure is found through its widget's object name, the way
 * a screen reader reaches it. The tests cover a site with history, a site with none, and the
 * one-window-per-site registry. The window takes the store, the address, a callback for the live
 * status text and a clock callback. The tests pin the clock, so every date and count below follows
 * from kStart and kStep.
 */
#include "shell/qt/details_window.h"

#include <gtest/gtest.h>
#include <time.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <cstdlib>

#include "history/history_store.h"
#include "shell/qt/details_windows.h"
#include "shell/qt/response_chart_view.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

constexpr std::int64_t kStart = 1'800'000'000;  // 15 Jan 2027 08:00:00 UTC
constexpr std::int64_t kStep = 600;
const std::string kSite = "https://shop.example.test/";

class DetailsWindowTest : public ::testing::Test {
   protected:
    // The window formats dates in local time, so the zone is forced to UTC and tzset() applies it
    // before any window exists; otherwise the expected date strings would shift with the machine's
    // zone.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_TRUE(store.Open((temp.Path() / "history.sqlite").string()).ok);
    }

    // A check every ten minutes for `passes` passes; the server fails from pass `downFrom` for
    // `downFor` passes, and answers slower in the afternoon.
    void Record(int passes, int downFrom, int downFor) {
        // Starts empty, so the very first pass records an event from "" to "OK", and later events
        // are recorded only when the status changes.
        std::string status;
        for (int i = 0; i < passes; ++i) {
            const std::int64_t time = kStart + i * kStep;
            // With Record(432, 100, 3), passes 100 to 102 are down, and pass 103 turns back to
            // "OK".
            const bool down = i >= downFrom && i < downFrom + downFor;
            CheckRecord check;
            check.address = kSite;
            check.time = time;
            check.verdict = down ? CheckVerdict::Failed : CheckVerdict::Unchanged;
            check.status = down ? "SERVER DOWN" : "OK";
            check.httpCode = down ? 0 : 200;
            // The hour of day in UTC drives a daily sine wave, so totalMs stays between about 40
            // and 206 ms (120 ± 80 plus i % 7 of 0 to 6); down passes get 0.
            const double hour = static_cast<double>((time / 3600) % 24);
            check.totalMs =
                down ? 0 : 120 + static_cast<int>(80 * std::sin(hour / 24 * 6.28)) + i % 7;
            check.finalAddress = down ? "" : kSite + "home";
            // A fixed expiry 40 days after kStart; with now at kStart + 3 days this gives "37 days
            // left".
            check.certificateExpiry = kStart + 40 * 86400;
            PassRecord pass;
            pass.time = time;
            pass.checks.push_back(check);
            if (status != check.status) {
                pass.events.push_back({kSite, time, status, check.status});
                status = check.status;
            }
            ASSERT_TRUE(store.RecordPass(pass).ok);
        }
    }

    // Uses EXPECT rather than ASSERT because an ASSERT cannot be used in a function that returns a
    // value; a missing label yields an empty string and names itself in the failure.
    QString Value(DetailsWindow& window, const char* name) {
        auto* label = window.findChild<QLabel*>(name);
        EXPECT_NE(label, nullptr) << name;
        return label ? label->text() : QString();
    }

    test::TempDir temp;
    HistoryStore store;
};

TEST_F(DetailsWindowTest, ShowsTheSitesPastAndEveryFigureIsReadableByName) {
    Record(6 * 24 * 3, 100, 3);  // three days, one outage of 30 minutes
    // The clock stands exactly three days after the first check, so the week's uptime covers all
    // 432 passes.
    const std::int64_t now = kStart + 3 * 86400;
    DetailsWindow window(
        store, kSite, [] { return std::string("OK 08:00:00"); }, [now] { return now; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(window.windowTitle(), QString::fromStdString(kSite) + " - Details");
    EXPECT_EQ(Value(window, "statusText"), "OK 08:00:00");
    EXPECT_EQ(Value(window, "lastAnswerText"), "HTTP 200 from https://shop.example.test/home");
    EXPECT_EQ(Value(window, "certificateText"), "Expires 24 Feb 2027 (37 days left)");
    // 429 of 432 passed, which is 99.305 %, shown rounded to two places.
    EXPECT_EQ(Value(window, "uptimeWeek"), "99.31 % (3 of 432 checks failed)");
    auto* outages = window.findChild<QTreeWidget*>("outageList");
    ASSERT_NE(outages, nullptr);
    ASSERT_EQ(outages->topLevelItemCount(), 1);
    // Pass 100 is 60000 s after 08:00, which is 00:40 the next day; recovery at pass 103 adds 1800
    // s, giving 01:10 and a 30-minute outage.
    EXPECT_EQ(outages->topLevelItem(0)->text(0), "16 Jan 2027 00:40:00");
    EXPECT_EQ(outages->topLevelItem(0)->text(1), "16 Jan 2027 01:10:00");
    EXPECT_EQ(outages->topLevelItem(0)->text(2), "30 min");
    EXPECT_EQ(outages->topLevelItem(0)->text(3), "SERVER DOWN");
    EXPECT_EQ(outages->accessibleDescription(), "1 outage");

    auto* chart = window.findChild<ResponseChartView*>("responseChart");
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->accessibleDescription().startsWith("Response time, last 24 hours: median "))
        << chart->accessibleDescription().toStdString();
    EXPECT_EQ(Value(window, "chartSummary"), chart->accessibleDescription());

    // Index 1 of the span choice is the seven-day span, as the description checked next shows.
    window.findChild<QComboBox*>("spanChoice")->setCurrentIndex(1);
    EXPECT_TRUE(chart->accessibleDescription().startsWith("Response time, last 7 days: "));
    // 432 passes minus the three failed ones, whose response time is not charted.
    EXPECT_EQ(chart->Chart().points.size(), 6u * 24 * 3 - 3);

    QDir().mkpath(ORVALIS_SCREENSHOT_DIR);
    EXPECT_TRUE(window.grab().save(ORVALIS_SCREENSHOT_DIR "/details-window.png"));
}

TEST_F(DetailsWindowTest, ASiteNeverCheckedSaysSoWithoutAnError) {
    // An empty status string and an empty store stand for a site that has never been checked.
    DetailsWindow window(
        store, "http://new.example.test/", [] { return std::string(); }, [] { return kStart; });
    EXPECT_EQ(Value(window, "statusText"), "not checked yet");
    EXPECT_EQ(Value(window, "lastCheckText"), "no check recorded yet");
    EXPECT_EQ(Value(window, "uptimeDay"), "no checks");
    EXPECT_EQ(window.findChild<QTreeWidget*>("outageList")->accessibleDescription(), "No outages");
    // Empty history is not an error, so the problem label stays hidden even before the window is
    // shown.
    EXPECT_FALSE(window.findChild<QLabel*>("historyProblem")->isVisibleTo(&window));
    window.resize(window.minimumSizeHint());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QDir().mkpath(ORVALIS_SCREENSHOT_DIR);
    EXPECT_TRUE(window.grab().save(ORVALIS_SCREENSHOT_DIR "/details-window-empty.png"));
}

TEST_F(DetailsWindowTest, EachSiteHasOneWindowThatComesToTheFrontWhenAskedAgain) {
    // downFrom 10 lies beyond the three passes and downFor is 0, so this history has no outage.
    Record(3, 10, 0);
    DetailsWindows windows(
        store, [](const std::string& address) { return address == kSite ? "OK 08:20:00" : ""; },
        [] { return kStart + 1800; });
    DetailsWindow* first = windows.Show(kSite);
    ASSERT_NE(first, nullptr);
    // A second Show for the same address returns the existing window instead of opening another.
    EXPECT_EQ(windows.Show(kSite), first);
    EXPECT_EQ(Value(*first, "statusText"), "OK 08:20:00");
    DetailsWindow* other = windows.Show("http://other.example.test/");
    EXPECT_NE(other, first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(other->isVisible());

    first->close();  // deletes itself
    // The close schedules a deferred delete; processing those posted events lets the registry see
    // the window as gone.
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windows.Find(kSite), nullptr);
    DetailsWindow* again = windows.Show(kSite);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
}

}  // namespace
}  // namespace orvalis
