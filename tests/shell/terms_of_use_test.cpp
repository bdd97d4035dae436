/*
 * Checks the shape of the terms text: its size range, three headings ending in "...", and CR LF at
 * the end of every line.
 */
#include "shell/terms_of_use.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvalis {
namespace {

TEST(TermsOfUse, TheTextHasThreeSectionsWithCrLfLines) {
    const std::string text = kTermsText;
    EXPECT_GT(text.size(), 1300u);
    EXPECT_LT(text.size(), 1700u);
    int headings = 0;
    // Counts each "...\r\n" and then steps past its 5 characters, so one match is never counted
    // twice.
    for (std::size_t at = 0; (at = text.find("...\r\n", at)) != std::string::npos; at += 5) {
        ++headings;
    }
    EXPECT_EQ(headings, 3);
    // Every newline must follow a carriage return. The ASSERT stops a newline at position 0 from
    // reading text[-1].
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) {
        ASSERT_GT(at, 0u);
        EXPECT_EQ(text[at - 1], '\r');
    }
}

}  // namespace
}  // namespace orvalis
