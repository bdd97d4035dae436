/*
 * Checks writing site lists in the four formats. Each written list is read back by the importer
 * with the same addresses, in the same order and format. CSV output is compared byte for byte.
 * Plain text refuses rows it cannot carry and leaves the old file untouched. An empty list reads
 * back in a way that depends on its format, and the format is picked from the file name's ending.
 */
#include "exchange/site_list_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exchange/import_summary.h"
#include "exchange/site_list_import.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;

constexpr SiteListFormat kFormats[] = {SiteListFormat::PlainText, SiteListFormat::Csv,
                                       SiteListFormat::UrlsYaml, SiteListFormat::BookmarkHtml};

// Gives every address the same status text, since the round trips compare addresses only.
std::vector<ExportSite> Sites(const std::vector<std::string>& addresses) {
    std::vector<ExportSite> sites;
    for (const std::string& address : addresses) {
        sites.push_back({address, "OK 12:00:00"});
    }
    return sites;
}

// Keeps every entry's address in file order, bad ones included, so a round trip compares the whole
// list.
std::vector<std::string> AddressesOf(const ImportResult& result) {
    std::vector<std::string> addresses;
    for (const ImportEntry& entry : result.entries) {
        addresses.push_back(entry.address);
    }
    return addresses;
}

// Addresses every format must carry: query strings with the characters each format quotes,
// international names, ports, fragments.
const std::vector<std::string> kAddresses = {
    "http://a.example/",
    "https://a.example/search?q=1&lang=en#top",
    "http://comma.example/a,b;c",
    "http://apostrophe.example/it's",
    "https://b\xC3\xBC"
    "cher.example/\xC3\xA4\xC3\xB6",
    "http://localhost:8080/status",
    "http://user@host.example/%20x",
    "bare.example/path",
    "https://hash.example/#!/a",
    "http://dash.example/---",
    "http://colon.example/url: x",
};

// One path is reused and overwritten for each format, and its name "sites" has no ending, so the
// importer must tell the format from the content alone.
TEST(SiteListExport, ExportThenImportGivesTheSameListInEveryFormat) {
    TempDir temp;
    for (const SiteListFormat format : kFormats) {
        SCOPED_TRACE(std::string(SiteListFormatName(format)));
        const std::string path = (temp.Path() / "sites").string();
        const FileWriteResult written = WriteSiteListFile(path, format, Sites(kAddresses));
        ASSERT_TRUE(written.ok) << written.error;
        const ImportResult read = ReadSiteListFile(path, {});
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(read.format, format);
        EXPECT_EQ(AddressesOf(read), kAddresses);
        // The address with a blank is carried, and is still no address on the way back in.
        EXPECT_EQ(read.entries.back().kind, ImportClass::NotAnAddress);
        // Every address but the last one, which holds a blank, counts as new, because nothing is
        // passed as already listed.
        EXPECT_EQ(read.NewAddresses().size(), kAddresses.size() - 1);
    }
}

// A list may hold any text a user typed; the formats that can carry it carry it byte for byte.
TEST(SiteListExport, StrangeRowsSurviveCsvYamlAndBookmarks) {
    // Holds an empty row, line breaks, blanks at both ends, a leading "#", markup and Unicode line
    // separators. Plain text is left out because it refuses such rows.
    const std::vector<std::string> strange = {
        "http://quote.example/\"q\"",
        "back\\slash",
        "two\nlines",
        "  leading and trailing blanks ",
        "# not a comment",
        "<b>&amp;</b>",
        "",
        "tab\there",
        "--- ",
        "'single'",
        "\"",
        "emoji \xF0\x9F\x98\x80 and line separator \xE2\x80\xA8 and next line \xC2\x85",
        "http://a.example/",
    };
    for (const SiteListFormat format :
         {SiteListFormat::Csv, SiteListFormat::UrlsYaml, SiteListFormat::BookmarkHtml}) {
        SCOPED_TRACE(std::string(SiteListFormatName(format)));
        std::string content;
        std::string error;
        ASSERT_TRUE(FormatSiteList(format, Sites(strange), content, error));
        // Passing the last address as already listed checks that classing still works after all
        // the strange rows.
        const ImportResult read = ParseSiteList(content, {"http://a.example/"});
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(AddressesOf(read), strange) << content;
        EXPECT_EQ(read.entries.back().kind, ImportClass::AlreadyListed);
    }
}

TEST(SiteListExport, CsvHasAHeaderTheStatusAndOpensAsUtf8) {
    std::string content;
    std::string error;
    ASSERT_TRUE(FormatSiteList(
        SiteListFormat::Csv,
        {{"http://a.example/?x=1,2", "CHANGED"}, {"b.example", "OK 09:30:00"}, {"say \"hi\"", ""}},
        content, error));
    // Starts with the UTF-8 byte order mark and ends each line in CRLF. A cell holding a comma or
    // a quote is quoted, with inner quotes doubled, and an empty status leaves an empty last cell.
    EXPECT_EQ(content,
              "\xEF\xBB\xBF"
              "address,status\r\n"
              "\"http://a.example/?x=1,2\",CHANGED\r\n"
              "b.example,OK 09:30:00\r\n"
              "\"say \"\"hi\"\"\",\r\n");
}

TEST(SiteListExport, PlainTextRefusesARowItCannotCarryAndWritesNothing) {
    TempDir temp;
    const fs::path path = temp.Path() / "sites.txt";
    std::ofstream(path) << "old list\n";
    struct Case {
        std::string address;
        std::string reason;
    };
    // The first row is fine, so each error names site 2, counting sites from 1.
    const std::vector<Case> cases = {
        {"two\nlines", "it holds a line break"},
        {"cr\rhere", "it holds a line break"},
        {"", "it is empty"},
        {"# note", "it starts with \"#\" or starts or ends with a blank"},
        {" http://a.example/", "it starts with \"#\" or starts or ends with a blank"},
    };
    for (const Case& c : cases) {
        const FileWriteResult result = WriteSiteListFile(
            path.string(), SiteListFormat::PlainText, Sites({"http://fine.example/", c.address}));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "Nothing was written to " + path.string() +
                                    ": Site 2 cannot be written as plain text: " + c.reason + ".");
    }
    // The old contents survive all five refusals, so no refused write touched the file.
    EXPECT_EQ(ReadFile(path.string()), "old list\n");
}

TEST(SiteListExport, AnEmptyListIsAnEmptyFileOrAnEmptyListing) {
    for (const SiteListFormat format : kFormats) {
        std::string content;
        std::string error;
        ASSERT_TRUE(FormatSiteList(format, {}, content, error));
        const ImportResult read = ParseSiteList(content, {});
        // Plain text and YAML give nothing for an empty list and are refused on reading; the other
        // two formats read back as an accepted list with no entries.
        if (format == SiteListFormat::PlainText || format == SiteListFormat::UrlsYaml) {
            // Nothing in the file tells it from any other empty file.
            EXPECT_EQ(read.error, "The file is empty.");
        } else {
            EXPECT_TRUE(read.ok) << read.error;
            EXPECT_TRUE(read.entries.empty());
        }
    }
}

// The ending is matched without regard to case (.TXT). A name with no ending, a dot only in a
// folder name, or an unknown ending gives no format.
TEST(SiteListExport, TheFormatIsChosenByTheFileNamesEnding) {
    EXPECT_EQ(SiteListFormatForFileName("/x/sites.TXT"), SiteListFormat::PlainText);
    EXPECT_EQ(SiteListFormatForFileName("list.csv"), SiteListFormat::Csv);
    EXPECT_EQ(SiteListFormatForFileName("urls.yaml"), SiteListFormat::UrlsYaml);
    EXPECT_EQ(SiteListFormatForFileName("urls.yml"), SiteListFormat::UrlsYaml);
    EXPECT_EQ(SiteListFormatForFileName("bookmarks.htm"), SiteListFormat::BookmarkHtml);
    EXPECT_EQ(SiteListFormatForFileName("bookmarks.html"), SiteListFormat::BookmarkHtml);
    EXPECT_EQ(SiteListFormatForFileName("sites"), std::nullopt);
    EXPECT_EQ(SiteListFormatForFileName("a.d/sites"), std::nullopt);
    EXPECT_EQ(SiteListFormatForFileName("sites.json"), std::nullopt);
}

}  // namespace
}  // namespace orvalis
