/*
 * Tests DownLists, which gathers host names into a pending text with entries joined by a blank
 * line ("\n\n"). AppendHost refuses an empty host and a host already present as a whole entry, and
 * refuses a host that would not fit. HandOff moves a non-empty pending text to the mail text.
 */
#include "engine/down_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvalis {
namespace {

// The duplicate check compares whole entries, not substrings, so "shop.example.com" is still added
// beside "myshop.example.com". An empty host is refused even when the list is empty.
TEST(DownLists, AHostIsLeftOutOnlyWhenItIsAlreadyAWholeEntry) {
    struct Case {
        std::vector<std::string> listed;
        std::string host;
        bool added;
    };
    const Case cases[] = {
        {{"myshop.example.com"}, "shop.example.com", true},
        {{"shop.example.com"}, "myshop.example.com", true},
        {{"mail.big.test"}, "big.test", true},
        {{"x.test"}, "x.tes", true},
        {{"a.test", "b.test"}, "a.test", false},
        {{"a.test", "b.test", "c.test"}, "b.test", false},
        {{"a.test", "b.test"}, "b.test", false},
        {{}, "", false},
        {{"a.test"}, "", false},
    };
    for (const Case& c : cases) {
        DownLists lists;
        std::string expected;
        for (const std::string& host : c.listed) {
            ASSERT_TRUE(lists.AppendHost(host)) << host;
            // The separator goes only between entries, so a single host leaves no leading blank
            // line.
            expected += (expected.empty() ? "" : "\n\n") + host;
        }
        if (c.added) {
            expected += (expected.empty() ? "" : "\n\n") + c.host;
        }
        // The refused cases must also leave Pending unchanged, which the next check verifies.
        EXPECT_EQ(lists.AppendHost(c.host), c.added)
            << testing::PrintToString(c.listed) << " + " << c.host;
        EXPECT_EQ(lists.Pending(), expected);
    }
}

TEST(DownLists, HandOffMovesThePendingListToTheMailList) {
    DownLists lists;
    EXPECT_TRUE(lists.AppendHost("mail.big.test"));
    EXPECT_TRUE(lists.AppendHost("big.test"));
    EXPECT_TRUE(lists.HandOff());
    EXPECT_EQ(lists.Mail(), "mail.big.test\n\nbig.test");
    EXPECT_EQ(lists.Pending(), "");
    EXPECT_FALSE(lists.HandOff()) << "nothing new: the mail list stays for the window";
    EXPECT_EQ(lists.Mail(), "mail.big.test\n\nbig.test");
    // The duplicate check looks only at the pending text, so a host that has moved to the mail
    // text can be added again.
    EXPECT_TRUE(lists.AppendHost("big.test")) << "a new pass starts from an empty list";
}

// With 989 bytes pending, "abcd" plus its 2-byte separator makes 995 and is accepted. With 990
// bytes pending the total would be 996, so the host is refused and the length stays 990.
TEST(DownLists, TheFitTestKeepsSixBytesToSpare) {
    for (std::size_t filled : {989u, 990u}) {
        DownLists lists;
        ASSERT_TRUE(lists.AppendHost(std::string(filled, 'x')));
        EXPECT_EQ(lists.AppendHost("abcd"), filled == 989) << filled;
        EXPECT_EQ(lists.Pending().size(), filled == 989 ? 995u : 990u);
    }
}

}  // namespace
}  // namespace orvalis
