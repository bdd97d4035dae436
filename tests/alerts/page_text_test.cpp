/*
 * Tests the page builders: FillPlaceholders, the fixed redirect page, the help page and the
 * distribution page. Pages are checked in parts rather than whole: Contains finds one fragment,
 * InOrder a series that must follow one another, and ExpectCrLfLinesFromAnEmptyFirstLine checks
 * line ends. The last test gives every builder parameter values full of markup and compares
 * character counts against a harmless value.
 */
#include "alerts/page_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvalis {
namespace {

// The sales sentence and link that only the default name may bring; the test looks for it together
// with its surrounding line breaks.
constexpr const char* kSalesLink =
    "To download the ready-made sales page for this software, <a "
    "href='http://downloads.orvalis.example/dl/OrvalisProMiniSite.zip'>click here</a>";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Where each part first occurs, in the order given; npos for a part missing or out of order.
std::vector<std::size_t> InOrder(const std::string& text, const std::vector<std::string>& parts) {
    std::vector<std::size_t> places;
    // Each search starts where the previous part ended, so parts must come in order without
    // overlapping.
    std::size_t from = 0;
    for (const std::string& part : parts) {
        const std::size_t at = text.find(part, from);
        places.push_back(at);
        // A miss is kept as npos and ends the search. A part missing before the last therefore
        // leaves the result shorter than parts, which the caller's size assertion catches.
        if (at == std::string::npos) {
            break;
        }
        from = at + part.size();
    }
    return places;
}

void ExpectCrLfLinesFromAnEmptyFirstLine(const std::string& page) {
    EXPECT_EQ(page.substr(0, 2), "\r\n");
    for (std::size_t at = page.find('\n'); at != std::string::npos; at = page.find('\n', at + 1)) {
        // Checking at > 0 first keeps page[at - 1] inside the string if the page starts with a
        // line feed.
        ASSERT_GT(at, 0u);
        ASSERT_EQ(page[at - 1], '\r') << "line ending at " << at;
    }
    EXPECT_EQ(page.substr(page.size() - 9), "</html>\r\n");
}

TEST(PageText, FillsPlaceholdersInTurnWithTheValuesAsGiven) {
    // Values are used in turn and not scanned again, so a value that is itself %s stays literal.
    // Placeholders beyond the values remain, and only %s is replaced, not %d.
    EXPECT_EQ(FillPlaceholders("<%s|%s|%s>", {"a", "%s", "c"}), "<a|%s|c>");
    EXPECT_EQ(FillPlaceholders("%s and %s", {"one"}), "one and %s");
    EXPECT_EQ(FillPlaceholders("100% %d", {"x"}), "100% %d");
}

TEST(PageText, TheRedirectPageIsTheFixedTemplateWithTheAddressTwice) {
    // Unlike the other pages, this one uses LF line ends. The address appears twice: in the
    // refresh URL and in the link.
    EXPECT_EQ(RedirectPage("http://127.0.0.1:8080/gift"),
              "<HTML><HEAD><TITLE>Redirect</TITLE>\n"
              "<META HTTP-EQUIV=\"refresh\" CONTENT=\"0; URL=http://127.0.0.1:8080/gift\">\n"
              "</HEAD><BODY><br><br><br><center>If you are not redirected automatically, please "
              "<a href=\"http://127.0.0.1:8080/gift\" style=\"color:#000000\">click here</a>"
              "</center></BODY></HTML>");
}

TEST(PageText, TheHelpPageTakesItsValuesInOrderAndKeepsItsSections) {
    const std::string page = HelpPage("Site Watch", "http://127.0.0.1/r", "Acme Resale");
    ExpectCrLfLinesFromAnEmptyFirstLine(page);
    // Fragments in page order: title, layout tables, the reseller link built from the second and
    // third values, each section heading with some words from its text, and the closing tags.
    const std::vector<std::string> parts = {
        "<title>Site Watch</title>",
        "<body bgcolor=\"#e0e0e0\">",
        "<center>",
        "<table width=\"700\" border=\"0\" cellPadding=\"0\" cellSpacing=\"0\" "
        "bgcolor=\"#ffffff\">",
        "<br><br><br>",
        "<table width=\"600\" border=\"0\" cellPadding=\"0\" cellSpacing=\"0\">",
        "<font face=\"Verdana, sans-serif\" color=\"#b00000\" size=\"6\">Site Watch</font><br>",
        "<font face=\"Verdana, sans-serif\" size=\"2\" color=\"#000000\"><b><br>Brought to you "
        "by<br><br><a href=\"http://127.0.0.1/r\">Acme Resale</a></b></font>",
        "<br><br><br>\r\n<font face=\"Verdana, sans-serif\" size=\"2\" color=\"#000000\">",
        "<br><br><br><br>\r\n<b>Adding and Deleting Websites</b>\r\n<br><br>",
        "<br><br><br><br>\r\n<b>Clear Status</b>",
        "<br><br><br><br>\r\n<b>Web Browser</b>",
        "<br><br><br><br>\r\n<b>Hide To Tray</b>",
        "<br><br><br><br>\r\n<b>Settings</b>",
        "10 minutes",
        "<i>",
        "~/.config/autostart",
        "<br><br><br><br>\r\n<b>Limitations Of The Software</b>",
        "<br><br><br><br>\r\n<b><font color=\"#b00000\">What To Do If The Software Unable To "
        "Connect</font></b>",
        "<br><br><br><br>\r\n<b><font color=\"#b00000\">What To Do If The Software Repeatedly "
        "Connects You To The Internet When You Don't Want It To</font></b>",
        "\"Passive\"",
        "</font>\r\n</td></tr>\r\n</table>\r\n</td></tr>\r\n</table>\r\n</center>\r\n</body>\r\n"
        "</html>\r\n",
    };
    const std::vector<std::size_t> places = InOrder(page, parts);
    ASSERT_EQ(places.size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_NE(places[i], std::string::npos) << "missing or out of order: " << parts[i];
    }
    EXPECT_FALSE(Contains(page, "%s"));
    EXPECT_FALSE(Contains(page, "Windows"));
}

TEST(PageText, OnlyTheDefaultNameOffersTheSalesPage) {
    // Exactly "Orvalis Pro" counts as the default name; only it gets the rights heading and the
    // sales link.
    const std::string ours = DistributionPage("Orvalis Pro");
    ExpectCrLfLinesFromAnEmptyFirstLine(ours);
    EXPECT_TRUE(Contains(ours, "<title>Orvalis Pro</title>"));
    EXPECT_TRUE(Contains(ours, "size=\"6\">Orvalis Pro</font>"));
    EXPECT_TRUE(Contains(ours,
                         "<br><br><b>You Now Have Master Resale/Giveaway Rights To This "
                         "Software</b>"));
    EXPECT_TRUE(Contains(ours, std::string("<br><br>\r\n") + kSalesLink + "\r\n<br><br><br>"));

    // A trailing space, other letter case or extra words make another name, and each of these gets
    // an empty line where the link would go.
    for (const std::string name : {"Orvalis Pro ", "orvalis pro", "Site Watch SALES_PAGE_LINK"}) {
        SCOPED_TRACE(name);
        const std::string page = DistributionPage(name);
        EXPECT_TRUE(Contains(page, "<title>" + name + "</title>"));
        EXPECT_TRUE(Contains(page,
                             "hand it on unchanged and complete, as you received it.\r\n"
                             "<br><br>\r\n\r\n<br><br><br>"));
        EXPECT_FALSE(Contains(page, "OrvalisProMiniSite"));
    }
}

int Count(const std::string& text, char c) {
    return static_cast<int>(std::count(text.begin(), text.end(), c));
}

// Markup characters a value brings along must not add a single tag, attribute or quote.
TEST(PageText, NoValueCanChangeAPagesMarkup) {
    const std::string hostile[] = {
        "\"><script>alert(1)</script>",
        "x\" onmouseover=\"alert(1)",
        "</title><h1>owned</h1>",
        "a&b<c>d'e\"f",
    };
    struct Page {
        std::string name;
        // A plain function pointer works because the lambdas below capture nothing.
        std::string (*make)(const std::string&);
    };
    const Page pages[] = {
        {"redirect", [](const std::string& v) { return RedirectPage(v); }},
        {"help name", [](const std::string& v) { return HelpPage(v, "http://127.0.0.1/", "r"); }},
        {"help address", [](const std::string& v) { return HelpPage("n", v, "r"); }},
        {"help reseller",
         [](const std::string& v) { return HelpPage("n", "http://127.0.0.1/", v); }},
        {"distribution", [](const std::string& v) { return DistributionPage(v); }},
    };
    for (const Page& page : pages) {
        // The same builder with a harmless value gives the counts every hostile value must match.
        const std::string plain = page.make("plain");
        for (const std::string& value : hostile) {
            SCOPED_TRACE(page.name + ": " + value);
            const std::string text = page.make(value);
            // Escaping adds only entity text, so any extra '<', '>', double quote or apostrophe
            // means a value reached the page unescaped.
            EXPECT_EQ(Count(text, '<'), Count(plain, '<'));
            EXPECT_EQ(Count(text, '>'), Count(plain, '>'));
            EXPECT_EQ(Count(text, '"'), Count(plain, '"'));
            EXPECT_EQ(Count(text, '\''), Count(plain, '\''));
        }
    }
}

}  // namespace
}  // namespace orvalis
