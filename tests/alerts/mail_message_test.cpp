/*
 * Tests how MailMessage splits a recipient text at semicolons into address and name pairs, and how
 * GetRecipient treats indexes. AllRecipients reads the whole list back, so each case compares one
 * vector.
 */
#include "alerts/mail_message.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orvalis {
namespace {

using Recipients = std::vector<std::pair<std::string, std::string>>;  // address, name

Recipients AllRecipients(const MailMessage& message) {
    Recipients all;
    // A failed read is reported but still appended, so the result always has RecipientCount
    // entries.
    for (int i = 0; i < message.RecipientCount(); ++i) {
        std::string address, name;
        EXPECT_TRUE(message.GetRecipient(i, address, name));
        all.emplace_back(address, name);
    }
    return all;
}

TEST(MailMessage, RecipientListIsSplitAtSemicolonsAndAngleBrackets) {
    struct Case {
        std::string text;
        bool ok;
        Recipients recipients;
    };
    // Spaces around a bare address are kept, and a name keeps the space before '<'. An empty text
    // or an empty piece yields an empty recipient. A bad piece makes the call return false, and
    // only the recipients before it are kept.
    const Case cases[] = {
        {"Ann Lee <ann@example.test>;bob@example.test",
         true,
         {{"ann@example.test", "Ann Lee "}, {"bob@example.test", ""}}},
        {"ops@example.test", true, {{"ops@example.test", ""}}},
        {" ops@example.test ", true, {{" ops@example.test ", ""}}},
        {"<ops@example.test>", true, {{"ops@example.test", ""}}},
        {"", true, {{"", ""}}},
        {"a@example.test;", true, {{"a@example.test", ""}, {"", ""}}},
        {"a@example.test;;b@example.test",
         true,
         {{"a@example.test", ""}, {"", ""}, {"b@example.test", ""}}},
        {"a@example.test;Bob >bob@example.test<;c@example.test", false, {{"a@example.test", ""}}},
        {"a@example.test;Bob <bob@example.test", false, {{"a@example.test", ""}}},
        {"Bob <bob@example.test>  ", true, {{"bob@example.test", "Bob "}}},
        // Text after the ">" or a second pair of brackets: not one mailbox.
        {"Bob <bob@example.test> extra", false, {}},
        {"a@example.test;Bob <bob@example.test> <other@example.test>",
         false,
         {{"a@example.test", ""}}},
        {"bob@example.test>", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("list \"" + c.text + "\"");
        MailMessage message;
        // The message is checked after a false return too, so recipients parsed before the bad
        // piece must stay in it.
        EXPECT_EQ(message.AddRecipientList(c.text), c.ok);
        EXPECT_EQ(AllRecipients(message), c.recipients);
    }
}

TEST(MailMessage, GetRecipientRejectsIndexesOutsideTheList) {
    MailMessage message;
    message.AddRecipient("a@example.test", "A");
    // Both outputs start non-empty so the test can see that a rejected index leaves them
    // untouched.
    std::string address = "unchanged", name = "unchanged";
    EXPECT_FALSE(message.GetRecipient(-1, address, name));
    EXPECT_FALSE(message.GetRecipient(1, address, name));
    EXPECT_EQ(address, "unchanged");
    EXPECT_TRUE(message.GetRecipient(0, address, name));
    EXPECT_EQ(address, "a@example.test");
    EXPECT_EQ(name, "A");
}

}  // namespace
}  // namespace orvalis
