// The main window's ways into the tray and out of it, the autorun start's two steps and the alert
// mail handed over by the checker, on real widgets offscreen. Offscreen has no tray: a stand-in
// dock says whether one exists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "alerts/alert_mail_worker.h"
#include "alerts/qt/emblem_icon.h"
#include "alerts/tray_dock.h"
#include "engine/main_window_port.h"
#include "shell/qt/monitor_dialog.h"
#include "support/python_smtp_sink.h"
#include "support/qt/main_window_parts.h"
#include "support/stalled_listener.h"

namespace orvalis {
namespace {

using namespace std::chrono_literals;

class StandInDock : public TrayDock {
   public:
    bool Ready() override { return hostExists; }
    bool hostExists = true;
};

class MonitorDialogTrayTest : public ::testing::Test, protected test::MainWindowParts {
   protected:
    MonitorDialogTrayTest() {
        trayDock = &dock;
        mailWorker = &mail;
    }

    // The window goes before the dock and the mail worker it uses.
    ~MonitorDialogTrayTest() override { CloseWindow(); }

    // The window as the program starts it, with one stored site whose status is `status`.
    void Start(const std::string& status, bool boot = false) {
        store.WriteString(SiteSection(0), "URL", "http://site.test/");
        store.WriteString(SiteSection(0), "Status", status);
        store.WriteInt("Settings", "NumSites", 1);
        SaveSettings(store, settings);
        Make();
        ASSERT_TRUE(
            Initialize(CommandLine{.programPath = "/usr/bin/orvalis-pro", .bootStart = boot}));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    // Alert mail on, through the server listening on `port` of 127.0.0.1.
    void UseMailServer(int port) {
        settings.Update([port](AppSettings& s) {
            s.SendEmail = 1;
            s.SmtpServer = "127.0.0.1";
            s.SmtpPort = port;
            s.EmailAddress = "owner@example.test";
            s.SenderEmail = "monitor@example.test";
        });
    }

    // One tick of the autorun timer `name`, as the timer itself would give it.
    void Tick(const char* name) {
        auto* timer = presence->findChild<QTimer*>(name);
        ASSERT_NE(timer, nullptr) << name;
        QMetaObject::invokeMethod(timer, "timeout");
    }

    // Lets the window finish what a minimise or a show started.
    static void Settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    StandInDock dock;
    std::vector<std::string> mailFailures;
    std::mutex failuresMutex;
    AlertMailWorker mail{[this](const std::string& text) {
        std::lock_guard lock(failuresMutex);
        mailFailures.push_back(text);
    }};
};

TEST(EmblemIconTest, ThePicturesAreBuiltIntoTheProgram) {
    // The pictures live in the desktop library's resources, which a static link drops unless
    // they are registered: then the window and the tray would show an empty picture.
    const QIcon icon = EmblemIcon();
    for (int size : {16, 22, 32, 48}) {
        EXPECT_FALSE(icon.pixmap(size, size).isNull()) << size;
    }
}

TEST_F(MonitorDialogTrayTest, HideToTrayHidesTheWindowAndARestoreBringsItBack) {
    Start("CHANGED");
    dialog->OnHideToTray();
    Settle();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(tray.InTray());
    EXPECT_FALSE(windowPort.IsMainWindowVisible());
    // The stored change flashes at once.
    EXPECT_TRUE(tray.IsEventSet(TrayEvent::ChangedFlash));

    presence->Restore();
    Settle();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isMinimized());
    EXPECT_FALSE(tray.InTray());
    EXPECT_TRUE(windowPort.IsMainWindowVisible());
    EXPECT_FALSE(tray.IsEventSet(TrayEvent::ChangedFlash));
    EXPECT_TRUE(tray.IsEventSet(TrayEvent::Steady));
}

// Records every minimised state the window passes through.
class MinimiseWatch : public QObject {
   public:
    explicit MinimiseWatch(QWidget& window) : window_(window) { window.installEventFilter(this); }
    int minimised = 0;

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::WindowStateChange &&
            window_.isMinimized()) {
            ++minimised;
        }
        return false;
    }

   private:
    QWidget& window_;
};

TEST_F(MonitorDialogTrayTest, HideToTrayWithdrawsTheWindowWithoutAskingForAMinimiseFirst) {
    // A minimise request the window manager carries out after the window was withdrawn comes
    // back as a report about the next showing, and sent a restored window away again.
    Start("");
    MinimiseWatch watch(*dialog);
    for (int round = 0; round < 5; ++round) {
        dialog->OnHideToTray();
        Settle();
        EXPECT_FALSE(dialog->isVisible());
        presence->Restore();
        Settle();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isMinimized());
    }
    EXPECT_EQ(watch.minimised, 0);
}

TEST_F(MonitorDialogTrayTest, WithoutATrayAMinimisedWindowStaysOnTheTaskbarAndStillAlerts) {
    dock.hostExists = false;
    Start("");
    dialog->OnHideToTray();
    Settle();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isMinimized());
    // It stands in for the tray: the alerts go out as if the icon were there.
    EXPECT_TRUE(tray.InTray());
    EXPECT_FALSE(windowPort.IsMainWindowVisible());
    EXPECT_TRUE(tray.ShowAlertPopup("Server is down:", "site.test", 30, true));

    dialog->showNormal();  // the user restores it from the taskbar
    Settle();
    EXPECT_FALSE(tray.InTray());
    EXPECT_TRUE(windowPort.IsMainWindowVisible());
}

TEST_F(MonitorDialogTrayTest, AnAutorunStartGoesToTheTaskbarThenIntoTheTray) {
    Start("CHANGED", /*boot=*/true);
    Settle();
    EXPECT_FALSE(dialog->isMinimized());  // nothing before the first tick

    Tick("startupMinimiseTimer");
    Settle();
    EXPECT_TRUE(presence->KeepOnTaskbar());
    EXPECT_TRUE(dialog->isMinimized());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(tray.InTray());

    // Either timer's tick does the next step; the handler does not tell them apart.
    Tick("startupMinimiseTimer");
    Settle();
    EXPECT_FALSE(presence->KeepOnTaskbar());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(tray.InTray());
    EXPECT_TRUE(tray.IsEventSet(TrayEvent::ChangedFlash));

    Tick("startupHideTimer");  // both steps done: nothing more happens
    Settle();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(tray.InTray());
}

TEST_F(MonitorDialogTrayTest, AtLoginTheHideStepWaitsForTheDesktopsTray) {
    dock.hostExists = false;
    Start("", /*boot=*/true);
    Tick("startupMinimiseTimer");
    Tick("startupHideTimer");
    Settle();
    // No tray yet, well within the wait: still on the taskbar, still waiting.
    EXPECT_TRUE(presence->KeepOnTaskbar());
    EXPECT_FALSE(tray.InTray());

    dock.hostExists = true;  // the panel has come up
    Tick("startupHideTimer");
    Settle();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(tray.InTray());
}

TEST_F(MonitorDialogTrayTest, ThePostedMailTimerSendsTheHandedOverHostsOnce) {
    test::PythonSmtpSink sink;
    std::string why;
    if (sink.Launch(why) != test::PythonSmtpSink::Start::Running) {
        GTEST_SKIP() << why;
    }
    UseMailServer(sink.Port());
    Start("");
    ASSERT_TRUE(downLists.AppendHost("shop.example.test"));
    ASSERT_TRUE(downLists.AppendHost("myshop.example.test"));
    ASSERT_TRUE(downLists.HandOff());

    windowPort.RequestAlertMail();  // as the checker asks, from its own thread
    Settle();
    const std::string message = sink.Message(1);
    EXPECT_NE(message.find("The following web servers are down\r\n\r\nshop.example.test\r\n\r\n"
                           "myshop.example.test"),
              std::string::npos)
        << message;
    EXPECT_TRUE(sink.Message(2, 300ms).empty());
    std::lock_guard lock(failuresMutex);
    EXPECT_TRUE(mailFailures.empty());
}

TEST_F(MonitorDialogTrayTest, AMailServerThatNeverAnswersHoldsNeitherTheWindowNorTheClose) {
    test::StalledListener silent;
    UseMailServer(silent.Port());
    Start("");
    ASSERT_TRUE(downLists.AppendHost("site.test"));
    ASSERT_TRUE(downLists.HandOff());
    QElapsedTimer took;
    took.start();
    mailDispatch->Send();
    // The exchange runs on the mail thread: the window is back at once (a generous bound, far
    // below the 30 s a silent server may take).
    EXPECT_LT(took.elapsed(), 5000);
    QTest::qWait(200);
    EXPECT_FALSE(mail.Idle());

    took.restart();
    ASSERT_TRUE(closeSequence->OnClose());
    EXPECT_LT(took.elapsed(), 5000);
    Drop();
    std::lock_guard lock(failuresMutex);
    EXPECT_TRUE(mailFailures.empty());  // a mail cut short by the close is no failure to report
}

}  // namespace
}  // namespace orvalis
