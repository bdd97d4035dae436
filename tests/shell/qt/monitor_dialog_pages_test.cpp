// The Help, Distribute This Software and Get Your Free Gift buttons of the main window, clicked
// as a user clicks them, with the temporary folder of the process pointed at a test folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "alerts/qt/qt_desktop_shell.h"
#include "support/qt/main_window_parts.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

constexpr const char* kHelpFailed = "Unable to show help through your Internet browser";
constexpr const char* kBrowserFailed =
    "Unable to activate your Internet browser\n\nPlease activate your browser and enter the "
    "address:\n\n";

// Hostile branding: each value tries to close its attribute or open an element of its own.
constexpr const char* kResellerAddress = "http://127.0.0.1/r?a=1&b=\"><script>x()</script>";
constexpr const char* kResellerName = "Bob's <b>Tools</b> & Co";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Points QDir::tempPath() at `folder` for as long as it lives.
class TempFolder {
   public:
    explicit TempFolder(const std::string& folder) {
        if (const char* old = getenv("TMPDIR")) {
            old_ = old;
        }
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempFolder() {
        if (old_) {
            setenv("TMPDIR", old_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

   private:
    std::optional<std::string> old_;
};

class MonitorDialogPagesTest : public ::testing::Test, protected test::MainWindowParts {
   protected:
    MonitorDialogPagesTest() {
        branding.displayName = "Site Watch";
        branding.resellerName = kResellerName;
        branding.resellerAddress = kResellerAddress;
        SaveSettings(store, settings);
        Make();
    }

    void SetUp() override {
        ASSERT_TRUE(Initialize(CommandLine{}));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    // The close deletes the pages while the test's temporary folder is still there.
    ~MonitorDialogPagesTest() override { CloseWindow(); }

    void Click(const char* name) {
        auto* button = dialog->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    std::vector<std::string> Shown() const {
        std::vector<std::string> texts;
        for (const auto& shown : messages.shown) {
            EXPECT_EQ(shown.icon, MessageIcon::Error);
            EXPECT_EQ(shown.buttons, MessageButtons::Ok);
            texts.push_back(shown.text);
        }
        return texts;
    }

    test::TempDir temp;
    TempFolder tempFolder{temp.Path().string()};
    const std::string pagePath = (temp.Path() / "temp_webtool_help.html").string();
};

// All three buttons share one page file in the temporary folder, each click writing its own page
// for the user alone, and the close removes it.
TEST_F(MonitorDialogPagesTest, EachButtonWritesItsPageAndOpensItAndTheCloseDeletesIt) {
    struct Step {
        const char* button;
        std::vector<std::string> inPage;
        std::vector<std::string> notInPage;
    };
    const Step steps[] = {
        {"helpButton",
         {"<title>Site Watch</title>", "Brought to you by",
          "<a href=\"http://127.0.0.1/r?a=1&amp;b=&quot;&gt;&lt;script&gt;x()&lt;/script&gt;\">"
          "Bob&#39;s &lt;b&gt;Tools&lt;/b&gt; &amp; Co</a>"},
         {"<script>", "<b>Tools"}},
        // A branded name gets no sales-page link.
        {"distributeButton",
         {"<title>Site Watch</title>", "Master Resale/Giveaway Rights"},
         {"SALES_PAGE_LINK", "OrvalisProMiniSite.zip", "Brought to you by"}},
        {"freeGiftButton",
         {"URL=http://127.0.0.1/r?a=1&amp;b=&quot;&gt;&lt;script&gt;x()&lt;/script&gt;\">",
          "<a href=\"http://127.0.0.1/r?a=1&amp;b=&quot;&gt;&lt;script&gt;x()&lt;/script&gt;\""},
         {"<script>", "Master Resale"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.button);
        desktop.opened.clear();
        Click(step.button);
        EXPECT_EQ(desktop.opened, std::vector<std::string>{pagePath});
        const std::string page = ReadFile(pagePath);
        for (const std::string& part : step.inPage) {
            EXPECT_TRUE(Contains(page, part)) << part;
        }
        for (const std::string& part : step.notInPage) {
            EXPECT_FALSE(Contains(page, part)) << part;
        }
        struct stat info {};
        ASSERT_EQ(::stat(pagePath.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(pages.redirectPagePath, pagePath);
    EXPECT_EQ(pages.helpPagePath, pagePath);

    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(fs::is_empty(temp.Path()));
}

TEST_F(MonitorDialogPagesTest, ARefusedOrUnwritablePageIsReportedOnce) {
    struct Case {
        const char* button;
        bool writable;
        std::vector<std::string> messages;
    };
    const std::string writeFailed = "Failed to write file /proc/temp_webtool_help.html";
    const Case cases[] = {
        {"helpButton", true, {kHelpFailed}},
        {"distributeButton", true, {kHelpFailed}},
        {"freeGiftButton", true, {std::string(kBrowserFailed) + kResellerAddress}},
        {"helpButton", false, {writeFailed, kHelpFailed}},
        {"distributeButton", false, {writeFailed, kHelpFailed}},
        {"freeGiftButton", false, {writeFailed}},
    };
    desktop.accept = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.writable ? "" : " into /proc"));
        messages.shown.clear();
        desktop.opened.clear();
        pages = {};
        TempFolder folder(c.writable ? temp.Path().string() : "/proc");
        Click(c.button);
        EXPECT_EQ(Shown(), c.messages);
        EXPECT_EQ(desktop.opened.empty(), !c.writable) << "only a written page goes to the desktop";
    }
}

// Web Browser hands the rows to the real desktop shell, whose handler here waits for a line on a
// pipe the test holds. The command returns at once, without running the window's events inside
// it (a close or a second command would otherwise run in its middle), and the pages still open in
// list order, each once the one before has been answered.
TEST(MonitorDialogWebBrowser, ReturnsBeforeTheDesktopAnswersAndOpensTheRowsInListOrder) {
    test::TempDir temp;
    const fs::path fifo = temp.Path() / "go";
    const fs::path log = temp.Path() / "log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading and writing, so that each handler's read finds a writer at once.
    const int release = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(release, 0);
    const fs::path handler = temp.Path() / "handler";
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >>\"" << log.string()
                           << "\"\nread line <\"" << fifo.string() << "\"\n";
    fs::permissions(handler, fs::perms::owner_all);
    QtDesktopShell shell(handler.string(), std::chrono::seconds(60));

    test::MainWindowParts parts;
    parts.shell = &shell;
    parts.Make();
    const std::vector<std::string> addresses = {"http://127.0.0.1/a", "http://127.0.0.1/b",
                                                "http://127.0.0.1/c"};
    for (const std::string& address : addresses) {
        parts.sites.InsertRow(parts.sites.CountRows(), address);
    }
    parts.dialog->SiteListView()->selectAll();

    bool inCommand = false;
    std::optional<bool> postedRanInCommand;
    QMetaObject::invokeMethod(
        parts.dialog.get(),
        [&] {
            postedRanInCommand = inCommand;
            // Lets all three handlers answer.
            ASSERT_EQ(::write(release, "\n\n\n", 3), 3);
        },
        Qt::QueuedConnection);
    inCommand = true;
    parts.dialog->OnWebBrowser();
    inCommand = false;
    EXPECT_FALSE(postedRanInCommand.has_value()) << "the window's events ran inside the command";

    const auto loggedLines = [&] {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return loggedLines().size() == addresses.size(); }, 30000));
    EXPECT_EQ(postedRanInCommand, std::optional<bool>(false));
    EXPECT_EQ(loggedLines(), addresses);
    EXPECT_TRUE(parts.messages.shown.empty());
    ::close(release);
}

}  // namespace
}  // namespace orvalis
