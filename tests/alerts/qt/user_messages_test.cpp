#include "alerts/qt/user_messages.h"

#include <gtest/gtest.h>

#include "support/qt/recording_messages.h"

namespace orvalis {
namespace {

// Plain code reports problems; the window shows each in a box of its own.
TEST(ErrorBoxes, ShowEachProblemInOneBoxWithTheErrorIconAndOk) {
    test::RecordingMessages messages;
    const ProblemReport report = ErrorBoxes(messages);
    report("Unable to open http://127.0.0.1/?a=%20");
    Tell(report, "Failed to write file /tmp/a.html");
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, "Unable to open http://127.0.0.1/?a=%20");
    EXPECT_EQ(messages.shown[1].text, "Failed to write file /tmp/a.html");
    for (const auto& shown : messages.shown) {
        EXPECT_EQ(shown.icon, MessageIcon::Error);
        EXPECT_EQ(shown.buttons, MessageButtons::Ok);
    }
}

}  // namespace
}  // namespace orvalis
