// Reading site list files: long because each of the four formats has its own table of files.
#include "exchange/site_list_import.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exchange/import_summary.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::Summary;
using test::TempDir;

// Writes in binary mode so the content's line endings reach the file unchanged.
void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

TEST(SiteListImport, PlainTextSkipsBlanksAndCommentsAndClassesEveryLine) {
    const ImportResult result = ParseSiteList(
        "# clients\r\n"
        "http://a.example/\r\n"
        "\r\n"
        "  https://b.example/x  \r\n"
        "http://listed.example/\r\n"
        "http://a.example/\r\n"
        "http://a.example\r\n"
        "javascript:alert(1)\r\n"
        "   # indented comment\n"
        "http://c.example/ trailing words\n"
        "d.example",
        {"http://listed.example/", "http://other.example/"});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.format, SiteListFormat::PlainText);
    EXPECT_EQ(Summary(result),
              (Lines{"2 new http://a.example/", "4 new https://b.example/x",
                     "5 listed http://listed.example/", "6 duplicate http://a.example/",
                     "7 new http://a.example",
                     "8 bad(not an http:// or https:// address (javascript:)) javascript:alert(1)",
                     "10 bad(spaces) http://c.example/ trailing words", "11 new d.example"}));
    // Listed, duplicate and bad entries are left out of NewAddresses, which keeps file order.
    EXPECT_EQ(result.NewAddresses(),
              (Lines{"http://a.example/", "https://b.example/x", "http://a.example", "d.example"}));
}

TEST(SiteListImport, CsvFindsTheAddressColumnByItsHeaderAndReadsRfc4180Quoting) {
    const ImportResult result = ParseSiteList(
        "\xEF\xBB\xBFName,Status,\"Web Address\"\r\n"
        "Shop,OK,http://shop.example/\r\n"
        "\"Quoted, with comma\",\"said \"\"hi\"\"\",\"http://q.example/a,b\"\r\n"
        "Two lines,\"first\r\nsecond\",http://after-break.example/\r\n"
        "\r\n"
        "Short row\r\n"
        "Blank cell,, \r\n"
        "Quote inside,x,http://in\"side.example/\r\n",
        {});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.format, SiteListFormat::Csv);
    EXPECT_EQ(Summary(result),
              (Lines{"2 new http://shop.example/", "3 new http://q.example/a,b",
                     "4 new http://after-break.example/", "7 bad(empty) ", "8 bad(empty) ",
                     "9 bad(a character an address cannot hold (\")) http://in\"side.example/"}));
    // The row's Name cell becomes the entry's name, with its quoting undone.
    EXPECT_EQ(result.entries[1].name, "Quoted, with comma");
}

TEST(SiteListImport, CsvOfOneColumnIsKnownByItsHeader) {
    // A lone quoted URL header, with no delimiter anywhere, still marks the file as CSV, and the
    // quoted "b.example" cell is unquoted.
    const ImportResult result = ParseSiteList("\"URL\"\nhttp://a.example/\n\"b.example\"\n", {});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.format, SiteListFormat::Csv);
    EXPECT_EQ(Summary(result), (Lines{"2 new http://a.example/", "3 new b.example"}));
}

TEST(SiteListImport, CsvFromASpreadsheetWithSemicolonsOrTabs) {
    // The delimiter is taken from the header. A quoted cell keeps a delimiter inside it, and the
    // empty first cell of row 3 does not shift the address column.
    for (const char delimiter : {';', '\t'}) {
        const std::string d(1, delimiter);
        const ImportResult result =
            ParseSiteList("status" + d + "url\nOK" + d + "http://a.example/\n" + d +
                              "\"http://b.example/?x=1;2\"\n",
                          {});
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.format, SiteListFormat::Csv);
        EXPECT_EQ(Summary(result),
                  (Lines{"2 new http://a.example/", "3 new http://b.example/?x=1;2"}));
    }
}

// The shape urls.yaml has: documents in the order written, keys sorted, strings quoted where
// YAML needs it, nested filter lists, jobs of other kinds between the web ones.
TEST(SiteListImport, UrlsYamlReadsEveryJobWithItsNameAndLine) {
    // Each document gives at most one entry, numbered by the line of its url:, navigate: or
    // command: key. A document with none of these is placed at its first key after any comment
    // (23), and the "..." end marker followed by "---" adds no empty job.
    const ImportResult result = ParseSiteList(
        "name: \"Company blog\"\n"
        "url: \"https://blog.example.com/\"\n"
        "---\n"
        "filter:\n"
        "  - html2text:\n"
        "      method: lynx\n"
        "  - strip\n"
        "max_tries: 3\n"
        "name: Prices page\n"
        "url: https://shop.example.com/prices?cat=1&sort=asc\n"
        "---\n"
        "command: ls -al ~\n"
        "name: A shell job\n"
        "---\n"
        "name: 'It''s quoted'\n"
        "url: 'http://single.example/a''b'\n"
        "---\n"
        "headers:\n"
        "  User-Agent: \"x\"\n"
        "navigate: https://dynamic.example/\n"
        "---\n"
        "# a job being written\n"
        "name: without address\n"
        "---\n"
        "url: \"http://escaped.example/\\u00FC\\x41\\\n"
        "  /joined\"\n"
        "---\n"
        "url: http://plain.example/  # the shop\n"
        "...\n"
        "---\n"
        "url: \"http://unclosed.example/\n"
        "---\n"
        "url: \"https://blog.example.com/\"\n",
        {});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.format, SiteListFormat::UrlsYaml);
    EXPECT_EQ(Summary(result),
              (Lines{"2 new https://blog.example.com/",
                     "10 new https://shop.example.com/prices?cat=1&sort=asc",
                     "12 bad(a command job, not a web address) ls -al ~",
                     "16 new http://single.example/a'b", "20 new https://dynamic.example/",
                     "23 bad(a job without url:) ",
                     "25 new http://escaped.example/\xC3\xBC"
                     "A/joined",
                     "28 new http://plain.example/",
                     "31 bad(a quote that is not closed) http://unclosed.example/",
                     "33 duplicate https://blog.example.com/"}));
    EXPECT_EQ(result.entries[0].name, "Company blog");
    // Entry 3 is the single-quoted job; its doubled quote reads as one.
    EXPECT_EQ(result.entries[3].name, "It's quoted");
}

TEST(SiteListImport, BookmarkFileKeepsFoldersTitlesAndDecodesEntities) {
    // Line numbers are those of each A tag, and a link inside an HTML comment is ignored.
    // Lower-case tags and single-quoted or unquoted attribute values read like upper-case,
    // double-quoted ones.
    const ImportResult result = ParseSiteList(
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<!-- <DT><A HREF=\"http://commented.example/\">no</A> -->\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n"
        "<H1>Bookmarks</H1>\n"
        "<DL><p>\n"
        "    <DT><H3 ADD_DATE=\"1\">Clients &amp; friends</H3>\n"
        "    <DL><p>\n"
        "        <DT><A HREF=\"https://a.example/?x=1&amp;y=2\" ICON=\"data:image/png;base64,"
        "AAAA\">A &lt;Shop&gt; &#8211; &#x263A;</A>\n"
        "        <DT><H3>Inner</H3>\n"
        "        <DL><p>\n"
        "            <dt><a href='http://b.example/caf&#233;' add_date=2>B</a>\n"
        "        </DL><p>\n"
        "        <DT><A HREF=http://c.example/>C</A>\n"
        "    </DL><p>\n"
        "    <DT><A HREF=\"http://unclosed.example/\">title without its end tag\n"
        "    <DT><A HREF=\"javascript:void(0)\">bookmarklet</A>\n"
        "    <DT><A HREF=\"place:sort=8\">Recent</A>\n"
        "    <DT><A NAME=\"anchor\">no address</A>\n"
        "</DL><p>\n",
        {"http://c.example/"});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.format, SiteListFormat::BookmarkHtml);
    // Entities are decoded in addresses and titles, numeric ones as UTF-8. An A without its
    // closing tag takes the rest of its line as its title. javascript: and place: links stay as
    // bad entries, while an A with no HREF gives no entry at all.
    EXPECT_EQ(Summary(result),
              (Lines{"9 new https://a.example/?x=1&y=2", "12 new http://b.example/caf\xC3\xA9",
                     "14 listed http://c.example/", "16 new http://unclosed.example/",
                     "17 bad(not an http:// or https:// address (javascript:)) javascript:void(0)",
                     "18 bad(not an http:// or https:// address (place:)) place:sort=8"}));
    EXPECT_EQ(result.entries[0].name, "A <Shop> \xE2\x80\x93 \xE2\x98\xBA");
    // Each H3 names the folder for the DL after it, and nested folder names are joined with " / ".
    // Closing the inner DL returns to the outer folder, and an entry after the outer DL has no
    // folder.
    EXPECT_EQ(result.entries[0].folder, "Clients & friends");
    EXPECT_EQ(result.entries[1].folder, "Clients & friends / Inner");
    EXPECT_EQ(result.entries[2].folder, "Clients & friends");
    EXPECT_EQ(result.entries[3].name, "title without its end tag");
    EXPECT_EQ(result.entries[4].folder, "");
}

TEST(SiteListImport, TellsTheFormatByContentNotByName) {
    TempDir temp;
    const fs::path path = temp.Path() / "sites.txt";
    // YAML jobs under a .txt name are read as YAML, because the format is judged from the content.
    WriteFile(path, "url: http://a.example/\n---\nurl: http://b.example/\n");
    const ImportResult result = ReadSiteListFile(path.string(), {});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.format, SiteListFormat::UrlsYaml);
    EXPECT_EQ(result.NewAddresses(), (Lines{"http://a.example/", "http://b.example/"}));
}

TEST(SiteListImport, RefusesWhatIsNoSiteListWithOneLine) {
    struct Case {
        std::string why;
        std::string content;
        std::string error;
    };
    // Each refusal is one sentence with no entries, and it is neither a cancel nor a read failure.
    // The binary case is built with an explicit length of 16 so that its NUL bytes stay in the
    // string.
    const std::vector<Case> cases = {
        {"empty", "", "The file is empty."},
        {"blank", " \r\n\n\t\n", "The file is empty."},
        {"binary", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
         "The file is not text; it holds no site list."},
        {"JSON", "{\"urls\": [\"http://a.example/\"]}",
         "The file is structured data (JSON?), not a site list."},
        {"web page",
         "<!DOCTYPE html>\n<html><body><a href=\"http://a.example/\">a</a></body></html>",
         "The file is HTML but not a bookmark file."},
        {"other YAML", "services:\n  web:\n    image: nginx\n",
         "The file is YAML but holds no url: jobs."},
        {"table without addresses", "name,email\nAnn,ann@example.com\n",
         "The file is a table without an address column (named address, url or link)."},
        {"prose", "Dear reader\nthis is a letter.\n", "The file holds no web addresses."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const ImportResult result = ParseSiteList(c.content, {});
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.cancelled);
        EXPECT_FALSE(result.unreadable);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(result.entries.empty());
    }
}

TEST(SiteListImport, AFileThatCannotBeReadIsToldApartFromBadContent) {
    TempDir temp;
    const std::string missing = (temp.Path() / "missing.txt").string();
    ImportResult result = ReadSiteListFile(missing, {});
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.unreadable);
    // A missing path and a folder are marked unreadable. An empty file opens, so its problem
    // counts as bad content and is reported after the path and a colon.
    EXPECT_EQ(result.error, "Cannot open " + missing + ": No such file or directory.");

    result = ReadSiteListFile(temp.Path().string(), {});
    EXPECT_TRUE(result.unreadable);
    EXPECT_EQ(result.error, temp.Path().string() + " is not a file.");

    const fs::path empty = temp.Path() / "empty.csv";
    WriteFile(empty, "");
    result = ReadSiteListFile(empty.string(), {});
    EXPECT_FALSE(result.unreadable);
    EXPECT_EQ(result.error, empty.string() + ": The file is empty.");
}

// A bookmark file that carries every site's icon grows large; it is refused by its size before a
// byte of it is held.
TEST(SiteListImport, AFileOverTheSizeLimitIsRefusedUnread) {
    TempDir temp;
    const fs::path big = temp.Path() / "bookmarks.html";
    WriteFile(big, "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n");
    // The file grows to 50 MB behind a valid header. The progress callback is never called, which
    // shows that the refusal comes before any parsing.
    fs::resize_file(big, 50 * 1024 * 1024);
    bool told = false;
    const ImportResult result =
        ReadSiteListFile(big.string(), {}, [&](std::size_t, std::size_t) { return told = true; });
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(told);
    EXPECT_EQ(result.error, big.string() + " is larger than 16 MB; a site list file is smaller.");

    // A device is refused as not a file, just like a folder.
    const ImportResult device = ReadSiteListFile("/dev/zero", {});
    EXPECT_FALSE(device.ok);
    EXPECT_EQ(device.error, "/dev/zero is not a file.");
}

TEST(SiteListImport, BadLinesAreListedWithTheirReasonBesideTheGoodOnes) {
    const std::string control = "http://bell.example/\x07";
    // Each bad line keeps its own number and full text beside the good entry. The 10 KB line is
    // checked only by its reason, since its summary would be long.
    const ImportResult result = ParseSiteList(
        "http://good.example/\n"
        "http://spaced.example/a b\n"
        "\"http://quoted.example/\"\n"
        "javascript:alert(document.cookie)\n"
        "http://long.example/" +
            std::string(10 * 1024, 'x') + "\n" + control + "\n",
        {});
    ASSERT_TRUE(result.ok) << result.error;
    const Lines summary = Summary(result);
    ASSERT_EQ(summary.size(), 6u);
    EXPECT_EQ(summary[0], "1 new http://good.example/");
    EXPECT_EQ(summary[1], "2 bad(spaces) http://spaced.example/a b");
    EXPECT_EQ(summary[2],
              "3 bad(a character an address cannot hold (\")) \"http://quoted.example/\"");
    EXPECT_EQ(summary[3],
              "4 bad(not an http:// or https:// address (javascript:)) "
              "javascript:alert(document.cookie)");
    EXPECT_EQ(result.entries[4].problem, "longer than 2048 bytes");
    EXPECT_EQ(summary[5], "6 bad(control characters) " + control);
}

TEST(SiteListImport, ReportsProgressAndStopsWhenCancelled) {
    // A byte order mark is no part of what the progress counts.
    std::string content = "\xEF\xBB\xBF";
    // 100,000 lines make the parse long enough for several reports. Every report's total and the
    // last report equal the content size less the 3-byte mark, the first report is 0, and reports
    // never go backward.
    for (int i = 0; i < 100'000; ++i) {
        content += "http://site" + std::to_string(i) + ".example/\n";
    }
    std::vector<std::size_t> reports;
    ImportResult result = ParseSiteList(content, {}, [&](std::size_t done, std::size_t total) {
        EXPECT_EQ(total, content.size() - 3);
        reports.push_back(done);
        return true;
    });
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.entries.size(), 100'000u);
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), 0u);
    EXPECT_EQ(reports.back(), content.size() - 3);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));

    int calls = 0;
    // The callback returns false on its second call. The parse then stops without a third call,
    // marks itself cancelled and keeps no entries.
    result = ParseSiteList(content, {}, [&](std::size_t, std::size_t) { return ++calls < 2; });
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(result.entries.empty());
}

TEST(SiteListImport, AFileWithMoreEntriesThanTheLimitIsRefused) {
    std::string content;
    // One line more than kMaxSiteListEntries, at 4 bytes a line. The whole file is refused, not
    // cut short, and the message states the limit.
    content.reserve((kMaxSiteListEntries + 1) * 4);
    for (std::size_t i = 0; i <= kMaxSiteListEntries; ++i) {
        content += "a.b\n";
    }
    const ImportResult result = ParseSiteList(content, {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "The file holds more than 250000 entries.");
    EXPECT_TRUE(result.entries.empty());
}

// A file cut off anywhere (a download that stopped, a disk that filled) still reads: every
// prefix of each format, escapes and references cut in the middle included, gives an answer.
TEST(SiteListImport, AFileCutOffAnywhereStillReads) {
    const std::vector<std::string> files = {
        "\xEF\xBB\xBF"
        "address,status\r\n\"http://a.example/?x=1,2\",\"say \"\"hi\"\"\"\r\n",
        "name: 'It''s'\nurl: \"http://e.example/\\u00FC\\x41\\U0001F600\\\n  /x\"\n---\n"
        "url: |\n  http://block.example/\n",
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p><DT><H3>F &amp; G</H3>\n<DL><p>\n"
        "<!-- c --><DT><A HREF=\"http://a.example/&#x263A;&#233;\" ICON='x'>T &lt;</A>\n</DL>",
        "# list\nhttp://a.example/\n\xC3\xBC.example\n",
    };
    for (const std::string& file : files) {
        // Every prefix, from empty to whole, must either succeed or give an error text, and each
        // entry it yields has a line of at least 1.
        for (std::size_t length = 0; length <= file.size(); ++length) {
            const ImportResult result = ParseSiteList(file.substr(0, length), {});
            EXPECT_TRUE(result.ok || !result.error.empty()) << file.substr(0, length);
            for (const ImportEntry& entry : result.entries) {
                EXPECT_GE(entry.line, 1u);
            }
        }
    }
}

}  // namespace
}  // namespace orvalis
