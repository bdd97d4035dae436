/*
 * Tests ReadMailbox, which turns what a user typed as sender or receiver into a Mailbox,
 * HeaderMailbox, which writes one back for a header, and AddressDomain. Each table row names
 * either the envelope address and header text expected, or a refusal.
 */
#include "alerts/mailbox.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvalis {
namespace {

// Each form a user may type as sender or receiver: what goes into the envelope, and what the
// header shows. A text that is not exactly one mailbox is refused as a whole.
TEST(Mailbox, TypedFormsGiveTheEnvelopeAddressAndTheHeaderMailbox) {
    struct Case {
        const char* typed;
        // An empty optional marks a refused row; its header is never compared.
        std::optional<std::string> envelope;  // nothing: refused
        std::string header;
    };
    // Header forms: names like "Owner, Site", "Dr. Ann O'Neil", or one with inner runs of spaces
    // are quoted, while Site Monitor is not. A non-ASCII name, quoted or not, becomes a single
    // UTF-8 base64 word without quotes.
    const Case cases[] = {
        {"monitor@example.test", "monitor@example.test", "monitor@example.test"},
        {"  monitor@example.test\t", "monitor@example.test", "monitor@example.test"},
        {"<monitor@example.test>", "monitor@example.test", "monitor@example.test"},
        {"Site Monitor <monitor@example.test>", "monitor@example.test",
         "Site Monitor <monitor@example.test>"},
        {"Site Monitor<monitor@example.test>", "monitor@example.test",
         "Site Monitor <monitor@example.test>"},
        {"  Site   Monitor  < monitor@example.test > ", "monitor@example.test",
         "\"Site   Monitor\" <monitor@example.test>"},
        {"\"Owner, Site\" <owner@example.test>", "owner@example.test",
         "\"Owner, Site\" <owner@example.test>"},
        {"Owner, Site <owner@example.test>", "owner@example.test",
         "\"Owner, Site\" <owner@example.test>"},
        {"\"The \\\"Ops\\\" desk\" <ops@example.test>", "ops@example.test",
         "\"The \\\"Ops\\\" desk\" <ops@example.test>"},
        {"Dr. Ann O'Neil <ann@example.test>", "ann@example.test",
         "\"Dr. Ann O'Neil\" <ann@example.test>"},
        {"J\xC3\xBCrgen M\xC3\xBCller <jm@example.test>", "jm@example.test",
         "=?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <jm@example.test>"},
        {"\"M\xC3\xBCller, J\xC3\xBCrgen\" <jm@example.test>", "jm@example.test",
         "=?UTF-8?B?TcO8bGxlciwgSsO8cmdlbg==?= <jm@example.test>"},
        {"first.last+tag@mail.example.test", "first.last+tag@mail.example.test",
         "first.last+tag@mail.example.test"},
        {"ops@[192.0.2.1]", "ops@[192.0.2.1]", "ops@[192.0.2.1]"},
        // Not one mailbox this program can send to or from.
        {"", std::nullopt, ""},
        {"Site Monitor", std::nullopt, ""},
        {"monitor@", std::nullopt, ""},
        {"@example.test", std::nullopt, ""},
        {"monitor at example.test", std::nullopt, ""},
        {"a@b@example.test", std::nullopt, ""},
        {"first..last@example.test", std::nullopt, ""},
        {".first@example.test", std::nullopt, ""},
        {"ops@example..test", std::nullopt, ""},
        {"ops@-example.test", std::nullopt, ""},
        {"ops@exa mple.test", std::nullopt, ""},
        {"ann@example.test, bob@example.test", std::nullopt, ""},
        {"Ann <ann@example.test>, Bob <bob@example.test>", std::nullopt, ""},
        {"Bob <bob@example.test", std::nullopt, ""},
        {"Bob >bob@example.test<", std::nullopt, ""},
        {"Bob <bob@example.test> (home)", std::nullopt, ""},
        {"Bob <>", std::nullopt, ""},
        {"\"Bob <bob@example.test>", std::nullopt, ""},
        {"\"Bob\" Smith <bob@example.test>", std::nullopt, ""},
        {"j\xC3\xBCrgen@example.test", std::nullopt, ""},
        {"ops@b\xC3\xBC"
         "cher.test",
         std::nullopt, ""},
        {"ops@example.test\r\nRCPT TO:<x@example.test>", std::nullopt, ""},
        {"Ops\r\nBcc: x@example.test <ops@example.test>", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.typed)));
        // Refused rows cover a missing local part or domain, a second '@', empty dot parts, a
        // label starting with '-', spaces, several mailboxes, bad brackets, trailing text,
        // non-ASCII addresses and CR LF. CR LF would start a new SMTP command or header line.
        const std::optional<Mailbox> mailbox = ReadMailbox(c.typed);
        // ASSERT ends the test on a mismatch, so *c.envelope is never read for a row with no
        // value.
        ASSERT_EQ(mailbox.has_value(), c.envelope.has_value());
        if (mailbox) {
            EXPECT_EQ(mailbox->address, *c.envelope);
            EXPECT_EQ(HeaderMailbox(*mailbox), c.header);
        }
    }
}

TEST(Mailbox, ALineBreakInANameCannotEndTheHeaderField) {
    // The Mailbox is built directly, bypassing ReadMailbox, so HeaderMailbox itself must drop the
    // CR and LF and quote what is left.
    EXPECT_EQ(HeaderMailbox({"Ops\r\nBcc: x@example.test", "ops@example.test"}),
              "\"OpsBcc: x@example.test\" <ops@example.test>");
}

TEST(Mailbox, AddressDomainIsTheTextAfterTheLastAt) {
    // Brackets of an address literal stay part of the domain, and text with no '@' gives an empty
    // domain.
    EXPECT_EQ(AddressDomain("monitor@example.test"), "example.test");
    EXPECT_EQ(AddressDomain("ops@[192.0.2.1]"), "[192.0.2.1]");
    EXPECT_EQ(AddressDomain("nobody"), "");
}

}  // namespace
}  // namespace orvalis
