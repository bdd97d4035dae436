/*
 * Tests the mail encoders against exact expected text: QuotedPrintable for bodies, HeaderText for
 * header words, and Base64, which the header test also uses to build its expected encoded words.
 */
#include "alerts/mail_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace orvalis {
namespace {

TEST(MailEncoding, QuotedPrintableKeepsLinesShortAndEveryByteSafe) {
    // For these 100 bytes the encoder breaks after 73, ends that line with a soft '=' and CRLF,
    // and carries the other 27 bytes onto the next line.
    const std::string longLine(100, 'a');
    struct Case {
        const char* name;
        std::string text;
        std::string encoded;
    };
    // Other rows show that every line end becomes CRLF and that a space or tab is coded when it
    // comes before a line end or at the very end. After 72 letters, the six-character =C3=BC moves
    // whole to the next line.
    const Case cases[] = {
        {"ASCII unchanged", "www.alpha.test\r\n", "www.alpha.test\r\n"},
        {"8-bit bytes",
         "b\xC3\xBC"
         "cher.test\n",
         "b=C3=BCcher.test\r\n"},
        {"equals sign", "a=b\r\n", "a=3Db\r\n"},
        {"blank at a line end", "end \nalso\t\r\nin ner\n", "end=20\r\nalso=09\r\nin ner\r\n"},
        {"blank at the text end", "last ", "last=20"},
        {"every line end", "a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd"},
        {"control characters", std::string("a\x01\x7F", 3) + "\n", "a=01=7F\r\n"},
        {"long line broken softly", longLine + "\n",
         longLine.substr(0, 73) + "=\r\n" + longLine.substr(73) + "\r\n"},
        {"a code is never split", std::string(72, 'a') + "\xC3\xBC\n",
         std::string(72, 'a') + "=\r\n=C3=BC\r\n"},
        {"leading dot stays for the transfer to double", ".\n.x\n", ".\r\n.x\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuotedPrintable(c.text), c.encoded);
    }
}

TEST(MailEncoding, HeaderTextEncodesOnlyNonAsciiAndNeverSplitsACharacter) {
    EXPECT_EQ(HeaderText("Your Web Server Is Down"), "Your Web Server Is Down");
    EXPECT_EQ(HeaderText("Test mail from Sit\xC3\xA9 Watch"),
              "=?UTF-8?B?VGVzdCBtYWlsIGZyb20gU2l0w6kgV2F0Y2g=?=");
    // 44 ASCII bytes, then a two-byte character that would straddle the 45-byte word limit.
    const std::string name = std::string(44, 'x') + "\xC3\xBC";
    EXPECT_EQ(HeaderText(name), "=?UTF-8?B?" + Base64(std::string(44, 'x')) + "?= =?UTF-8?B?" +
                                    Base64("\xC3\xBC") + "?=");
}

// Each input length modulo three is covered: one byte gets two '=' pads, two bytes get one, and
// three bytes get none.
TEST(MailEncoding, Base64PadsTheLastGroup) {
    EXPECT_EQ(Base64(""), "");
    EXPECT_EQ(Base64("M"), "TQ==");
    EXPECT_EQ(Base64("Ma"), "TWE=");
    EXPECT_EQ(Base64("Man"), "TWFu");
}

}  // namespace
}  // namespace orvalis
