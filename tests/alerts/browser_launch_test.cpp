/*
 * Tests how files and addresses are handed to the user's browser through a recording shell. The
 * shell logs each path it is given and can be told to refuse. OpenDocument passes a path straight
 * on. OpenInBrowser writes a redirect page into a temporary folder, keeps its path in the caller's
 * string, and opens that page instead of the address. Failures are shown only when the caller asks
 * for reports. The last test loads the written page in a headless browser to check that it lands
 * on the address.
 */
#include "alerts/browser_launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/headless_browser.h"
#include "support/http_test_server.h"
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

// Shown when the desktop refuses. The tests append the path or address the user is asked to enter.
constexpr const char* kRefused =
    "Unable to activate your Internet browser\n\n"
    "Please activate your browser and enter the address:\n\n";

using test::ReadFile;

// The bool says whether a refusal is reported. The shell records every path, including the ones it
// refuses.
TEST(BrowserLaunch, OpenDocumentHandsTheFileToTheDesktopAndReportsARefusalOnlyWhenAsked) {
    RecordingShell shell;
    RecordingProblems messages;
    EXPECT_TRUE(OpenDocument(shell, messages, "/tmp/a.html", true));
    shell.accept = false;
    // A refusal without reporting returns false and shows nothing; only the third call below
    // produces a message.
    EXPECT_FALSE(OpenDocument(shell, messages, "/tmp/b.html", false));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(OpenDocument(shell, messages, "/tmp/c.html", true));
    EXPECT_EQ(shell.opened,
              (std::vector<std::string>{"/tmp/a.html", "/tmp/b.html", "/tmp/c.html"}));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, std::string(kRefused) + "/tmp/c.html");
}

TEST(BrowserLaunch, OpenInBrowserNamesThePageInTheTemporaryFolderOnceAndWritesTheRedirect) {
    TempDir temp;
    RecordingShell shell;
    RecordingProblems messages;
    std::string pagePath;
    // The page always has this fixed name inside the folder given on the first call.
    const std::string page = (temp.Path() / "temp_webtool_help.html").string();

    EXPECT_TRUE(
        OpenInBrowser(shell, messages, "http://127.0.0.1/a", true, pagePath, temp.Path().string()));
    EXPECT_EQ(pagePath, page);
    EXPECT_NE(ReadFile(page).find("URL=http://127.0.0.1/a\""), std::string::npos);

    // The name is kept: a later folder does not move the page.
    EXPECT_TRUE(OpenInBrowser(shell, messages, "http://127.0.0.1/b", true, pagePath, "/elsewhere"));
    // pagePath was already set, so the second folder is ignored and the same file is overwritten
    // with the new address.
    EXPECT_EQ(pagePath, page);
    EXPECT_NE(ReadFile(page).find("URL=http://127.0.0.1/b\""), std::string::npos);
    EXPECT_EQ(shell.opened, (std::vector<std::string>{page, page}));
    EXPECT_TRUE(messages.shown.empty());
}

TEST(BrowserLaunch, ARefusedPageNamesTheAddressNotTheFileWhenReportsAreWanted) {
    TempDir temp;
    RecordingShell shell;
    shell.accept = false;
    RecordingProblems messages;
    std::string pagePath;
    // The first call refuses silently. The second reports the original address, query included,
    // rather than the redirect file the shell was given.
    EXPECT_FALSE(OpenInBrowser(shell, messages, "http://127.0.0.1/x?a=1&b=2", false, pagePath,
                               temp.Path().string()));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(OpenInBrowser(shell, messages, "http://127.0.0.1/x?a=1&b=2", true, pagePath,
                               temp.Path().string()));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, std::string(kRefused) + "http://127.0.0.1/x?a=1&b=2");
}

TEST(BrowserLaunch, AnUnwritablePageShowsOnlyTheWriteErrorAndOpensNothing) {
    RecordingShell shell;
    RecordingProblems messages;
    // pagePath is preset to a file that cannot be written. The write fails before anything is
    // opened, and only the write error is shown, not the refusal text.
    std::string pagePath = "/proc/temp_webtool_help.html";
    EXPECT_FALSE(OpenInBrowser(shell, messages, "http://127.0.0.1/", true, pagePath, "/tmp"));
    EXPECT_TRUE(shell.opened.empty());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Failed to write file /proc/temp_webtool_help.html");
}

TEST(BrowserLaunch, AnEmptyAddressWritesAndOpensNothing) {
    TempDir temp;
    RecordingShell shell;
    RecordingProblems messages;
    std::string pagePath;
    // An empty address returns false without a report and creates no file; the folder staying
    // empty proves it.
    EXPECT_FALSE(OpenInBrowser(shell, messages, "", true, pagePath, temp.Path().string()));
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(fs::is_empty(temp.Path()));
}

// Quotes, angle brackets and ampersands in the address are written as entities, both in the
// refresh attribute and in the link. The address therefore cannot close the attribute or open a
// script tag.
TEST(BrowserLaunch, HostileAddressesStayInsideTheirAttributes) {
    TempDir temp;
    RecordingShell shell;
    RecordingProblems messages;
    std::string pagePath;
    ASSERT_TRUE(OpenInBrowser(shell, messages, "http://127.0.0.1/\"><script>x()</script>&", true,
                              pagePath, temp.Path().string()));
    const std::string page = ReadFile(pagePath);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("URL=http://127.0.0.1/&quot;&gt;&lt;script&gt;x()&lt;/script&gt;&amp;\">"),
              std::string::npos);
    EXPECT_NE(
        page.find("<a href=\"http://127.0.0.1/&quot;&gt;&lt;script&gt;x()&lt;/script&gt;&amp;\" "
                  "style=\"color:#000000\">click here</a>"),
        std::string::npos);
}

// The written page, opened in a real browser, lands on the address itself, query and all.
TEST(BrowserLaunch, TheRedirectPageTakesARealBrowserToTheAddress) {
    if (!test::HeadlessBrowser::Available()) {
        GTEST_SKIP() << "chromium is not installed";
    }
    test::HttpTestServer server;
    // requestTarget is what the server must see. Quotes and angle brackets arrive percent-encoded,
    // while the query's ampersands and equals signs stay as they are.
    const struct {
        std::string address;
        std::string requestTarget;  // as the browser sends it
    } cases[] = {
        {server.Url("/landing"), "/landing"},
        {server.Url("/landing?site=a&page=2"), "/landing?site=a&page=2"},
        {server.Url("/landing?q=\"x\"&amp=<b>"), "/landing?q=%22x%22&amp=%3Cb%3E"},
    };
    TempDir temp;
    test::HeadlessBrowser browser;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        server.Serve(c.requestTarget,
                     test::HttpResponse::Ok("<html><body><p id=\"arrived\">Landing page</p></body>"
                                            "</html>"));
        RecordingShell shell;
        RecordingProblems messages;
        std::string pagePath;
        ASSERT_TRUE(
            OpenInBrowser(shell, messages, c.address, true, pagePath, temp.Path().string()));
        // Now and then headless Chromium reports an empty document although the refresh has
        // landed (the server saw the request); another load tells that apart from a page that
        // never arrives, and each load must still ask for the address exactly once.
        std::string dom;
        // At most five loads. The count is kept so it can be compared with the number of requests
        // the server saw.
        int loads = 0;
        while (dom.empty() && loads < 5) {
            dom = browser.DumpDom("file://" + shell.opened.at(0));
            ++loads;
        }
        EXPECT_NE(dom.find("<p id=\"arrived\">Landing page</p>"), std::string::npos)
            << dom << "\nthe browser's last words:\n"
            << browser.LastErrors();
        // Each load must ask for the address exactly once, so a page that redirected twice, or not
        // at all, fails here.
        EXPECT_EQ(server.RequestCount(c.requestTarget), loads);
    }
}

}  // namespace
}  // namespace orvalis
