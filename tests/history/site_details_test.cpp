/*
 * Builds a minute-by-minute check history in a temporary store and checks the wording that
 * ReadSiteDetails and ReadResponseChart produce from it, plus DurationText on its own. Each
 * fixture test opens a fresh store in SetUp, writes one pass per timeline character through
 * Record, and then reads the details at a chosen time. The time zone is set to UTC first, so the
 * expected date strings hold on any machine.
 */
#include "history/site_details.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace orvalis {
namespace {

using test::TempDir;

constexpr std::int64_t kStart = 1'800'000'000;  // 15 Jan 2027 08:00:00 UTC
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kDay = 86400;
const std::string kSite = "https://shop.example.test/a?b=\"c\"%20";

class SiteDetailsTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // This is set before the store opens, so every formatted time in the expected strings is
        // in UTC whatever the machine's zone.
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_TRUE(store.Open((temp.Path() / "history.sqlite").string()).ok);
    }

    // One check a minute from kStart: 'O' answered in `ms`, 'P' "Page Not Found" (HTTP 500),
    // 'D' the user's own connection down.
    void Record(const std::string& timeline, int ms = 120) {
        // Holds the last status recorded. It starts empty, so the first pass always records an
        // event from "" to its own status.
        std::string status;
        for (std::size_t i = 0; i < timeline.size(); ++i) {
            PassRecord pass;
            pass.time = kStart + static_cast<std::int64_t>(i) * kMinute;
            pass.ownConnectionDown = timeline[i] == 'D';
            CheckRecord check;
            check.address = kSite;
            check.time = pass.time;
            const bool answered = timeline[i] == 'O';
            check.verdict = answered ? CheckVerdict::Unchanged : CheckVerdict::Failed;
            check.status = answered             ? "OK"
                           : timeline[i] == 'P' ? "Page Not Found"
                                                : "No Connection";
            // A 'P' check got an answer with code 500 but still counts as failed. 'D', and any
            // other letter, carries code 0 and "No Connection".
            check.httpCode = answered ? 200 : timeline[i] == 'P' ? 500 : 0;
            // Adding the index makes every answer time distinct: with the default 120, the check
            // at index 9 takes 129 ms, as the first fixture test expects.
            check.totalMs = answered ? ms + static_cast<int>(i) : 0;
            check.finalAddress = answered ? "https://shop.example.test/home" : "";
            // Half a day past 30 days keeps the whole-day count at 30 when it is read a few
            // minutes after kStart.
            check.certificateExpiry = kStart + 30 * kDay + kDay / 2;
            check.ownConnectionDown = pass.ownConnectionDown;
            pass.checks.push_back(check);
            // An event is written only when the status changes, so a run like "PPP" gives one
            // transition in and one out.
            if (check.status != status) {
                pass.events.push_back({kSite, pass.time, status, check.status});
                status = check.status;
            }
            ASSERT_TRUE(store.RecordPass(pass).ok);
        }
    }

    TempDir temp;
    HistoryStore store;
};

// Below a minute the text is in seconds, below an hour in whole minutes, then hours with minutes
// and days with hours, each rounded down. For example, 3599 s is 59 min, and 273600 s is 3 days
// (259200 s) plus 14400 s, which gives "3 d 4 h".
TEST(DetailsTexts, DurationsReadAsAPersonSaysThem) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {{0, "0 s"},          {45, "45 s"},        {60, "1 min"},      {3599, "59 min"},
                 {3600, "1 h 0 min"}, {7500, "2 h 5 min"}, {86400, "1 d 0 h"}, {273600, "3 d 4 h"}};
    for (const auto& c : cases) {
        EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
    }
}

TEST_F(SiteDetailsTest, AnOutageTheUptimeTheLastAnswerAndTheCertificateAreInWords) {
    // Indexes 4 to 6 fail with HTTP 500, so 3 of 10 checks fail, giving 70.00 %. The outage runs
    // from minute 4 to the next answer at minute 7, which is 3 min.
    Record("OOOOPPPOOO");
    const SiteDetails details = ReadSiteDetails(store, kSite, kStart + 10 * kMinute);
    EXPECT_EQ(details.error, "");
    EXPECT_EQ(details.lastCheck, "15 Jan 2027 08:09:00: OK, HTTP 200 in 129 ms");
    EXPECT_EQ(details.lastAnswer, "HTTP 200 from https://shop.example.test/home");
    EXPECT_EQ(details.certificate, "expires 14 Feb 2027 (30 days left)");
    ASSERT_EQ(details.uptime.size(), 4u);
    EXPECT_EQ(details.uptime[0].span, DetailsSpan::Day);
    EXPECT_EQ(details.uptime[0].text, "70.00 % (3 of 10 checks failed)");
    // All ten checks fall within the first span, so the last of the four spans counts the same
    // checks.
    EXPECT_EQ(details.uptime[3].text, details.uptime[0].text);
    EXPECT_EQ(details.uptimeNote, "");
    ASSERT_EQ(details.outages.size(), 1u);
    EXPECT_EQ(details.outages[0].start, "15 Jan 2027 08:04:00");
    EXPECT_EQ(details.outages[0].end, "15 Jan 2027 08:07:00");
    EXPECT_EQ(details.outages[0].duration, "3 min");
    EXPECT_EQ(details.outages[0].seen, "Page Not Found");
}

TEST_F(SiteDetailsTest, TheOwnConnectionsDownTimeIsLeftOutAndSaidSo) {
    // The four 'D' checks are failures in the store but are marked as the user's connection being
    // down. They drop out of the count, leaving 6 checks, add 4 min to the note, and produce no
    // outage.
    Record("OOODDDDOOO");
    const SiteDetails details = ReadSiteDetails(store, kSite, kStart + 10 * kMinute);
    EXPECT_EQ(details.uptime[0].text, "100.00 % (0 of 6 checks failed)");
    EXPECT_EQ(details.uptimeNote,
              "Time in which your own connection was down (4 min in the last year) is left out.");
    EXPECT_TRUE(details.outages.empty());
}

TEST_F(SiteDetailsTest, ASiteWithoutHistorySaysSoInEveryPlace) {
    // An http address has no certificate to show, while an https address without history reports
    // that none has been seen yet.
    const SiteDetails details = ReadSiteDetails(store, "http://never.test/", kStart);
    EXPECT_EQ(details.lastCheck, "no check recorded yet");
    EXPECT_EQ(details.uptime[0].text, "no checks");
    EXPECT_EQ(details.certificate, "none (the page is not fetched over https)");
    EXPECT_EQ(ReadSiteDetails(store, "https://never.test/", kStart).certificate, "none seen yet");
    EXPECT_EQ(ReadResponseChart(store, "http://never.test/", DetailsSpan::Week, kStart).summary,
              "Response time, last 7 days: no answered checks");
}

TEST_F(SiteDetailsTest, TheChartsSummaryNamesTheMedianAndTheSlowestWithItsTime) {
    // The answer times are 100 to 104 ms, so the median is 102 and the slowest, 104, is the fifth
    // check at kStart plus 4 minutes.
    Record("OOOOO", 100);
    const ResponseChart chart =
        ReadResponseChart(store, kSite, DetailsSpan::Day, kStart + 5 * kMinute);
    EXPECT_EQ(chart.points.size(), 5u);
    // The Day chart's window is a full 24 hours wide, although the points cover only five minutes.
    EXPECT_EQ(chart.to - chart.from, kDay);
    EXPECT_EQ(chart.summary,
              "Response time, last 24 hours: median 102 ms, slowest 104 ms at 08:04");
}

}  // namespace
}  // namespace orvalis
