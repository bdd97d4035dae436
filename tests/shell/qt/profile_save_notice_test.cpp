/*
 * Tests how ProfileSaveNotice turns the outcomes of profile saves into error messages for the
 * user. The first test feeds sequences of outcomes and checks that each run of failures gives one
 * message, naming the first failure's problem, and that a success starts a new run. The second
 * reports failures from a plain std::thread and checks that the message is not shown on that
 * thread but queued to the thread the notice belongs to, and shown there once. Messages go to a
 * recording double, whose shown list and onShow hook the tests read.
 */
#include "shell/qt/profile_save_notice.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <string>
#include <thread>
#include <vector>

#include "support/qt/recording_messages.h"

namespace orvalis {
namespace {

// Bound in milliseconds on waiting for the queued message to be delivered.
constexpr int kShowGuardMs = 10000;

// Builds an outcome with saved set to false and the problem text. A default-built SaveOutcome, as
// in ok below, counts as a success.
SaveOutcome Failed(const std::string& problem) { return {false, problem}; }

TEST(ProfileSaveNotice, AFailureIsToldOnceUntilASaveSucceedsInBetween) {
    struct Case {
        const char* name;
        std::vector<SaveOutcome> outcomes;
        std::vector<std::string> told;  // the problem of each message, in order
    };
    const SaveOutcome ok;
    // In the third case "/p: read-only" is told because a success came after the first failure,
    // while the final "/p: full" is not, since no success came between it and the read-only
    // failure.
    const Case cases[] = {
        {"only successes", {ok, ok}, {}},
        {"two failures in a row", {Failed("/p: full"), Failed("/p: full")}, {"/p: full"}},
        {"a success in between",
         {Failed("/p: full"), ok, Failed("/p: read-only"), Failed("/p: full")},
         {"/p: full", "/p: read-only"}},
        {"a success first", {ok, Failed("/p: full"), ok}, {"/p: full"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingMessages messages;
        // A fresh notice for each case, so the failure run of one case cannot silence the first
        // message of the next.
        ProfileSaveNotice notice(messages);
        for (const SaveOutcome& outcome : c.outcomes) {
            notice.Note(outcome);
        }
        ASSERT_EQ(messages.shown.size(), c.told.size());
        for (std::size_t i = 0; i < c.told.size(); ++i) {
            EXPECT_NE(messages.shown[i].text.find(c.told[i]), std::string::npos)
                << messages.shown[i].text;
            EXPECT_EQ(messages.shown[i].icon, MessageIcon::Error);
            EXPECT_EQ(messages.shown[i].buttons, MessageButtons::Ok);
        }
    }
}

TEST(ProfileSaveNotice, AFailureOnAnotherThreadIsShownOnTheNoticesThread) {
    test::RecordingMessages messages;
    ProfileSaveNotice notice(messages);
    bool onNoticeThread = false;
    // Records whether the message is shown on the thread the notice object belongs to, not on the
    // saver's thread.
    messages.onShow = [&](const test::RecordingMessages::Shown&) {
        onNoticeThread = QThread::currentThread() == notice.thread();
    };
    std::thread saver([&notice] {
        notice.Note(Failed("/p: full"));
        // The second failure follows the first with no success between, so once both are delivered
        // only one message may appear.
        notice.Note(Failed("/p: full"));
    });
    saver.join();
    EXPECT_TRUE(messages.shown.empty());  // queued, not shown from the saver's thread
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.shown.empty(); }, kShowGuardMs));
    // Delivers anything still queued, so that a second message, if one were sent, would be counted
    // by the check below.
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(onNoticeThread);
}

}  // namespace
}  // namespace orvalis
