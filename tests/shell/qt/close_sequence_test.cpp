// The program's orderly end on the real window offscreen, whichever way the close comes: the
// question, the save, the temporary pages and both threads, each within its bound.
#include "shell/qt/close_sequence.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>

#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/qt/main_window_test.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

using namespace std::chrono_literals;

using CloseSequenceTest = test::MainWindowTest;

TEST_F(CloseSequenceTest, TheCloseSavesTheSitesDeletesThePagesAndStopsBothThreads) {
    test::TempDir temp;
    pages.helpPagePath = (temp.Path() / "help.html").string();
    pages.redirectPagePath = (temp.Path() / "redirect.html").string();
    std::ofstream(pages.helpPagePath) << "help";
    std::ofstream(pages.redirectPagePath) << "redirect";
    Start({"http://a.test/", "http://b.test/"});
    dialog->SiteListView()->selectionModel()->select(
        sites.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::mouseClick(dialog->findChild<QPushButton*>("deleteButton"), Qt::LeftButton);

    dialog->close();
    EXPECT_TRUE(messages.shown.empty());  // autorun off: no question
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(store.ReadInt("Settings", "NumSites", 0), 1u);
    EXPECT_EQ(store.ReadString("Site0", "URL", ""), "http://b.test/");
    EXPECT_FALSE(std::filesystem::exists(temp.Path() / "help.html"));
    EXPECT_FALSE(std::filesystem::exists(temp.Path() / "redirect.html"));
    EXPECT_TRUE(pages.helpPagePath.empty());
    EXPECT_TRUE(checker->CheckerFinished());
    EXPECT_TRUE(tray.AnimationFinished());
    EXPECT_FALSE(savingSites);
}

TEST_F(CloseSequenceTest, WithAutorunOnTheCloseAsksAndNoChangesNothing) {
    settings.Update([](AppSettings& s) { s.Autorun = 1; });
    Start({"http://a.test/"});
    store.Remove("Settings", "NumSites");
    messages.answers = {MessageAnswer::No};
    dialog->close();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Do you really want to exit?");
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Question);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(store.Contains("Settings", "NumSites"));
    EXPECT_FALSE(checker->CheckerFinished());

    messages.answers = {MessageAnswer::Yes};
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(store.Contains("Settings", "NumSites"));
    EXPECT_TRUE(checker->CheckerFinished());
}

TEST_F(CloseSequenceTest, TheCloseLeavesTheSaveToTheCheckerWhileItSaves) {
    Start({"http://a.test/"});
    store.Remove("Settings", "NumSites");
    savingSites = true;
    dialog->close();
    EXPECT_FALSE(store.Contains("Settings", "NumSites"));
    EXPECT_TRUE(savingSites);
    EXPECT_TRUE(checker->CheckerFinished());
}

TEST_F(CloseSequenceTest, TheCloseEndsAFetchHangingOnASilentServerAtOnce) {
    test::HttpTestServer silent;
    test::HttpResponse never;
    never.neverAnswer = true;
    silent.Serve("/", never);
    Start({silent.Url("/")}, ProbeNetwork());
    QElapsedTimer waited;
    waited.start();
    while (silent.RequestCount("/") == 0 && waited.elapsed() < 10000) {
        QTest::qWait(10);
    }
    ASSERT_EQ(silent.RequestCount("/"), 1);

    QElapsedTimer closing;
    closing.start();
    dialog->close();
    const qint64 closeMs = closing.elapsed();
    EXPECT_TRUE(checker->CheckerFinished());
    EXPECT_LT(closeMs, 5000);  // far below the close's 20 s wait for the thread
    RecordProperty("close_ms", static_cast<int>(closeMs));
    EXPECT_EQ(sites.GetRowText(0, kColumnStatus), "");  // the interrupted check changed nothing
}

// A checking thread that does not stop holds the close up only for the close's bound: the sites
// are saved first, the window ends, and it says so, so that the program ends without destroying
// what the thread still uses.
TEST_F(CloseSequenceTest, TheCloseWaitsForAThreadThatDoesNotStopOnlyUpToItsBound) {
    std::promise<void> entered;
    std::atomic<bool> enteredOnce{false};
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    CheckerNetwork stuck = test::QuietNetwork();
    stuck.probePage = [&entered, &enteredOnce, released](const std::string&, FingerprintWords&,
                                                         const ProbeContext&) {
        if (!enteredOnce.exchange(true)) {
            entered.set_value();
        }
        released.wait();  // deaf to the stop
        return ProbeUnchanged;
    };
    threadWait = 300ms;
    Start({"http://a.test/", "http://b.test/"}, std::move(stuck));
    ASSERT_EQ(entered.get_future().wait_for(30s), std::future_status::ready);
    store.Remove("Settings", "NumSites");

    QElapsedTimer closing;
    closing.start();
    dialog->close();
    const qint64 closeMs = closing.elapsed();
    EXPECT_LT(closeMs, 10000);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(closeSequence->ThreadsEnded());
    EXPECT_FALSE(checker->CheckerFinished());
    EXPECT_EQ(store.ReadInt("Settings", "NumSites", 0), 2u);

    release.set_value();
    checker->Join();
}

// With every thread stopped in time the window tells the program it may take the parts down.
TEST_F(CloseSequenceTest, AfterAnOrdinaryCloseTheThreadsHaveEnded) {
    Start({"http://a.test/"});
    dialog->close();
    EXPECT_TRUE(closeSequence->ThreadsEnded());
}

// The program's end after such a close: nothing waits for the thread, and nothing it uses is
// taken down under it (a join would hang here, a destroyed part could crash).
TEST(CloseSequenceEnd, AProgramWhoseThreadDoesNotStopStillEnds) {
    test::ChildProcess child({ORVALIS_CLOSE_PROBE}, {}, true);
    ASSERT_TRUE(child.Started());
    std::string line;
    ASSERT_TRUE(child.ReadLine(line, 30000));
    EXPECT_EQ(line, "closed");
    QElapsedTimer ending;
    ending.start();
    const bool more = child.ReadLine(line, 30000);
    if (more || ending.elapsed() >= 30000) {
        child.Kill(SIGKILL);
        child.Wait();
        FAIL() << "the program did not end after the close";
    }
    const int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child.ReadErrors();
}

}  // namespace
}  // namespace orvalis
