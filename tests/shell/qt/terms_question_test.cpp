/*
 * Checks that AskTermsAcceptance shows the terms text followed by the acceptance question in one
 * Question message with Yes and No, defaulting to No, and returns true only for Yes. The check
 * runs once for each answer, each time with a fresh recorder.
 */
#include "shell/qt/terms_question.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/terms_of_use.h"
#include "support/qt/recording_messages.h"

namespace orvalis {
namespace {

TEST(TermsOfUse, TheQuestionFollowsTheTermsWithNoAsTheDefault) {
    for (const MessageAnswer answer : {MessageAnswer::Yes, MessageAnswer::No}) {
        test::RecordingMessages messages;
        messages.answers = {answer};
        // The recorder hands out the queued answer to the single message shown.
        EXPECT_EQ(AskTermsAcceptance(messages), answer == MessageAnswer::Yes);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, std::string(kTermsText) +
                                              "\n\n\nDo you accept these terms of use ?  (If you "
                                              "click Yes this message will not appear again)");
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Question);
        EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNoDefaultNo);
    }
}

}  // namespace
}  // namespace orvalis
