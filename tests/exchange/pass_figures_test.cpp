/*
 * Builds a pass of three check records and checks that FiguresOfPassRecord turns each into a
 * site's figures in the same order, and the pass itself into a duration and an end time.
 */
#include "exchange/pass_figures.h"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

TEST(PassFigures, EachCheckBecomesASitesFiguresAndThePassItsDurationAndEnd) {
    PassRecord pass;
    pass.time = 1'800'000'000;
    CheckRecord answered;
    answered.address = "https://a.test/";
    answered.verdict = CheckVerdict::Unchanged;
    answered.httpCode = 200;
    answered.totalMs = 250;
    answered.certificateExpiry = 1'810'000'000;
    // The copy keeps status 200 and 250 ms, so only the Changed verdict and the missing
    // certificate expiry set this site apart; a Changed check still counts as up.
    CheckRecord changed = answered;
    changed.address = "http://b.test/";
    changed.verdict = CheckVerdict::Changed;
    changed.certificateExpiry.reset();
    CheckRecord failed;
    failed.address = "http://c.test/";
    failed.verdict = CheckVerdict::Failed;
    failed.httpCode = 503;
    pass.checks = {answered, changed, failed};

    // The end given is seven seconds after the pass time, so the duration is 7 and the end
    // 1'800'000'007; the 250 ms become 0.25 seconds.
    const PassFigures figures = FiguresOfPassRecord(pass, pass.time + 7);
    ASSERT_EQ(figures.sites.size(), 3u);
    EXPECT_TRUE(figures.sites[0].up);
    EXPECT_FALSE(figures.sites[0].changed);
    EXPECT_DOUBLE_EQ(figures.sites[0].responseSeconds, 0.25);
    EXPECT_EQ(figures.sites[0].certificateExpiry, 1'810'000'000.0);
    EXPECT_TRUE(figures.sites[1].up);
    EXPECT_TRUE(figures.sites[1].changed);
    EXPECT_FALSE(figures.sites[1].certificateExpiry);
    EXPECT_FALSE(figures.sites[2].up);
    EXPECT_EQ(figures.sites[2].httpStatus, 503);
    EXPECT_DOUBLE_EQ(figures.durationSeconds, 7);
    EXPECT_DOUBLE_EQ(figures.finishedAt, 1'800'000'007.0);
}

}  // namespace
}  // namespace orvalis
