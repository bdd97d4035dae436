/*
 * Tests the help and distribution pages. Each is written into one temporary file whose path
 * TemporaryPages keeps, and then opened through a recording shell. The first call fixes the folder
 * and later folders are ignored. A redirect page whose path is still empty takes the same file. On
 * failure, any write error is shown first and then one help message. The browser tests load the
 * written pages to check titles and links, and save screenshots.
 */
#include "alerts/help_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alerts/browser_launch.h"
#include "support/headless_browser.h"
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

constexpr const char* kHelpMessage = "Unable to show help through your Internet browser";

using test::ReadFile;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(HelpPages, BothPagesShareTheHelpFileAndOpenItWithoutABrowserReport) {
    TempDir temp;
    RecordingShell shell;
    RecordingProblems messages;
    TemporaryPages pages;
    // The folder ends with a slash, so the expected paths are built by plain concatenation.
    const std::string folder = temp.Path().string() + "/";

    EXPECT_TRUE(
        ShowHelpPage(shell, messages, pages, folder, "Site Watch", "http://127.0.0.1/r", "Acme"));
    EXPECT_EQ(pages.helpPagePath, folder + "temp_webtool_help.html");
    EXPECT_EQ(pages.helpPicturePath, folder + "temp_webtool_box.gif");
    EXPECT_TRUE(Contains(ReadFile(pages.helpPagePath), "Brought to you by"));
    // The picture's path is recorded, but this call writes no picture file.
    EXPECT_FALSE(fs::exists(pages.helpPicturePath));

    // "/elsewhere" is ignored because the help page path is already set. The distribution text
    // replaces the help text in the same file.
    EXPECT_TRUE(ShowDistributionPage(shell, messages, pages, "/elsewhere", "Site Watch"));
    EXPECT_EQ(pages.helpPagePath, folder + "temp_webtool_help.html");
    EXPECT_TRUE(Contains(ReadFile(pages.helpPagePath), "Master Resale"));
    EXPECT_EQ(shell.opened, (std::vector<std::string>(2, pages.helpPagePath)));
    EXPECT_TRUE(messages.shown.empty());

    // A redirect page whose path was still empty takes the same file, and the later page wins.
    ASSERT_TRUE(OpenInBrowser(shell, messages, "http://127.0.0.1/gift", true,
                              pages.redirectPagePath, folder));
    // The redirect page reuses the help page's path and overwrites its content with the refresh to
    // the new address.
    EXPECT_EQ(pages.redirectPagePath, pages.helpPagePath);
    EXPECT_TRUE(Contains(ReadFile(pages.helpPagePath), "URL=http://127.0.0.1/gift"));
    // DeleteAll removes every page written through these paths, leaving the temporary folder
    // empty.
    pages.DeleteAll();
    EXPECT_TRUE(fs::is_empty(temp.Path()));
}

TEST(HelpPages, ARefusedPageShowsOnlyTheHelpMessage) {
    TempDir temp;
    RecordingShell shell;
    shell.accept = false;
    RecordingProblems messages;
    TemporaryPages pages;
    // A refused open shows the general help message, not the browser refusal text that
    // OpenInBrowser uses.
    EXPECT_FALSE(ShowHelpPage(shell, messages, pages, temp.Path().string(), "n", "a", "r"));
    EXPECT_FALSE(ShowDistributionPage(shell, messages, pages, temp.Path().string(), "n"));
    ASSERT_EQ(messages.shown.size(), 2u);
    for (const auto& shown : messages.shown) {
        EXPECT_EQ(shown.text, kHelpMessage);
    }
}

TEST(HelpPages, AnUnwritablePageShowsTheWriteErrorAndThenTheHelpMessage) {
    RecordingShell shell;
    RecordingProblems messages;
    TemporaryPages pages;
    // The file cannot be written under /proc, so nothing is opened and the two messages appear in
    // this order.
    EXPECT_FALSE(ShowDistributionPage(shell, messages, pages, "/proc", "n"));
    EXPECT_TRUE(shell.opened.empty());
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, "Failed to write file /proc/temp_webtool_help.html");
    EXPECT_EQ(messages.shown[1].text, kHelpMessage);
}

// The written pages as a browser shows them: pictures to look at, and the sales link only where
// it belongs.
class HelpPagesInABrowser : public ::testing::Test {
   protected:
    void SetUp() override {
        // Skipping in SetUp skips the whole test body when no headless browser is installed.
        if (!test::HeadlessBrowser::Available()) {
            GTEST_SKIP() << "chromium is not installed";
        }
    }

    void Screenshot(const std::string& name, int height) {
        // Saves a 760-pixel-wide shot of the last opened page, at the given height, into
        // ORVALIS_SCREENSHOT_DIR under the given name.
        const std::string png = std::string(ORVALIS_SCREENSHOT_DIR) + "/" + name;
        EXPECT_TRUE(browser.Screenshot("file://" + shell.opened.back(), png, 760, height)) << png;
    }

    TempDir temp;
    RecordingShell shell;
    RecordingProblems messages;
    TemporaryPages pages;
    test::HeadlessBrowser browser;
};

TEST_F(HelpPagesInABrowser, TheHelpPageRendersWithTheResellersLink) {
    ASSERT_TRUE(ShowHelpPage(shell, messages, pages, temp.Path().string(), "Orvalis Pro",
                             "http://127.0.0.1:9/url2/?r=1&u=http://127.0.0.1:9",
                             "The Tellmark Club"));
    const std::string dom = browser.DumpDom("file://" + shell.opened.back());
    EXPECT_TRUE(Contains(dom, "<title>Orvalis Pro</title>"));
    // The ampersand in the reseller address appears as &amp; in the dumped DOM. The link text is
    // the reseller name passed in.
    EXPECT_TRUE(Contains(dom,
                         "<a href=\"http://127.0.0.1:9/url2/?r=1&amp;u=http://127.0.0.1:9\">"
                         "The Tellmark Club</a>"));
    EXPECT_TRUE(Contains(dom, "<b>Limitations Of The Software</b>"));
    Screenshot("help-page.png", 2200);
}

TEST_F(HelpPagesInABrowser, TheDistributionPageLinksTheSalesPageOnlyForTheDefaultName) {
    // Only the default program name gets the download link. Any other name gets the page without
    // it, and neither page may keep the placeholder text.
    for (const std::string name : {"Orvalis Pro", "Site Watch"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ShowDistributionPage(shell, messages, pages, temp.Path().string(), name));
        const std::string dom = browser.DumpDom("file://" + shell.opened.back());
        EXPECT_TRUE(Contains(dom, "<title>" + name + "</title>"));
        EXPECT_TRUE(Contains(dom, "Master Resale/Giveaway Rights"));
        EXPECT_EQ(Contains(dom,
                           "<a href=\"http://downloads.orvalis.example/dl/"
                           "OrvalisProMiniSite.zip\">click here</a>"),
                  name == "Orvalis Pro");
        EXPECT_FALSE(Contains(dom, "SALES_PAGE_LINK"));
    }
    // Written once more with the default name, so the screenshot includes the download link.
    ASSERT_TRUE(ShowDistributionPage(shell, messages, pages, temp.Path().string(), "Orvalis Pro"));
    Screenshot("distribution-page.png", 600);
}

}  // namespace
}  // namespace orvalis
