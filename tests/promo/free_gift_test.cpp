/*
 * Tests OpenFreeGift with a recording shell and a recording message sink. An unbranded record,
 * once loaded, gets a redirect page written into the given folder and opened. A refused open is
 * reported with the address for the user to type. A record that was never loaded writes and opens
 * nothing. TemporaryPages keeps the page path so that DeleteAll can remove the page afterwards.
 */
#include "promo/free_gift.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/read_file.h"
#include "support/recording_problems.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using test::RecordingProblems;
using test::RecordingShell;
using test::TempDir;

using test::ReadFile;

TEST(FreeGift, AnUnbrandedCopyOpensTheClubLinkThroughTheSharedHelpFile) {
    BrandingRecord branding;
    branding.Load();
    TempDir temp;
    RecordingShell shell;
    RecordingProblems messages;
    TemporaryPages pages;

    // The redirect page is opened rather than the address itself, and its path is kept in pages
    // for the later cleanup.
    EXPECT_TRUE(OpenFreeGift(shell, messages, pages, temp.Path().string(), branding));
    const std::string page = (temp.Path() / "temp_webtool_help.html").string();
    EXPECT_EQ(pages.redirectPagePath, page);
    EXPECT_EQ(shell.opened, std::vector<std::string>{page});
    EXPECT_TRUE(messages.shown.empty());
    // The & in the address is written as &amp; because it sits inside HTML. r=1 is the unbranded
    // link number.
    EXPECT_NE(ReadFile(page).find("URL=http://tellmark-club.example/url2/"
                                  "?r=1&amp;u=http://tellmark-club.example\">"),
              std::string::npos);

    pages.DeleteAll();
    EXPECT_FALSE(fs::exists(page));
}

TEST(FreeGift, ARefusalIsReportedWithTheLinkToType) {
    BrandingRecord branding;
    branding.resellerAddress = "http://127.0.0.1/url2/?r=7&u=http://127.0.0.1/shop";
    TempDir temp;
    RecordingShell shell;
    // With accept false the shell refuses to open anything. OpenFreeGift must then show the
    // message and return false.
    shell.accept = false;
    RecordingProblems messages;
    TemporaryPages pages;

    EXPECT_FALSE(OpenFreeGift(shell, messages, pages, temp.Path().string(), branding));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "Unable to activate your Internet browser\n\n"
              "Please activate your browser and enter the address:\n\n"
              "http://127.0.0.1/url2/?r=7&u=http://127.0.0.1/shop");
}

TEST(FreeGift, WithoutAResellerLinkNothingIsWrittenOrOpened) {
    BrandingRecord branding;
    // Load is never called, so the record keeps its constructed fields and offers no address to
    // open.
    TempDir temp;
    RecordingShell shell;
    RecordingProblems messages;
    TemporaryPages pages;

    EXPECT_FALSE(OpenFreeGift(shell, messages, pages, temp.Path().string(), branding));
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(pages.redirectPagePath.empty());
    // The folder stays empty, so the address check comes before the redirect page is written.
    EXPECT_TRUE(fs::is_empty(temp.Path()));
}

}  // namespace
}  // namespace orvalis
