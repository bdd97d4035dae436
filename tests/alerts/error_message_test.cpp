/*
 * Checks that FormatWithText fills only the first %s, copies placeholders inside the inserted text
 * as they are, and leaves text without a placeholder unchanged.
 */
#include "alerts/error_message.h"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

TEST(ErrorMessage, PutsTheTextInPlaceOfTheFirstPlaceholderOnly) {
    EXPECT_EQ(FormatWithText("Failed to write file %s", "/tmp/a %s %d.html"),
              "Failed to write file /tmp/a %s %d.html");
    EXPECT_EQ(FormatWithText("%s and %s", "x"), "x and %s");
    EXPECT_EQ(FormatWithText("no placeholder", "x"), "no placeholder");
}

}  // namespace
}  // namespace orvalis
