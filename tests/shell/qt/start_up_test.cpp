/*
 * Checks the terms prompt over three starts sharing one settings store, with Make and Drop around
 * each start. Declining makes Initialize fail, writes nothing and leaves the checker finished.
 * Accepting stores ReadTerms and applies the command line's path and boot flag. The third start,
 * with the terms already accepted, shows no message.
 */
#include "shell/qt/start_up.h"

#include <gtest/gtest.h>

#include "support/qt/main_window_parts.h"

namespace orvalis {
namespace {

class StartUpTest : public ::testing::Test, protected test::MainWindowParts {};

TEST_F(StartUpTest, TheTermsComeFirstAndOnlyUntilAccepted) {
    // ReadTerms at 0 makes the next Initialize ask the question.
    settings.Update([](AppSettings& s) { s.ReadTerms = 0; });
    Make(test::QuietNetwork());
    messages.answers = {MessageAnswer::No};
    EXPECT_FALSE(Initialize(CommandLine{}));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNoDefaultNo);
    EXPECT_EQ(store.Size(), 0u);  // declining writes nothing
    EXPECT_TRUE(checker->CheckerFinished());
    Drop();

    Make(test::QuietNetwork());
    messages.answers = {MessageAnswer::Yes};
    // The path and the true flag given here are expected back as ProgramPath and BootStart 1.
    EXPECT_TRUE(Initialize(CommandLine{"/opt/orvalis-pro", true}));
    EXPECT_EQ(store.ReadInt("Settings", "ReadTerms", 0), 1u);
    EXPECT_FALSE(checker->CheckerFinished());
    EXPECT_EQ(settings.Get().ProgramPath, "/opt/orvalis-pro");
    EXPECT_EQ(settings.Get().BootStart, 1);
    closeSequence->OnClose();
    Drop();

    Make(test::QuietNetwork());
    messages.shown.clear();
    // No answer is queued; the ReadTerms stored by the previous start is what keeps the question
    // away.
    EXPECT_TRUE(Initialize(CommandLine{}));
    EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
}  // namespace orvalis
