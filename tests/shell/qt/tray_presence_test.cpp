// Every road into the tray and out of it, many rounds each, on a real top-level window offscreen:
// after each step the window must be where the user can reach it. Offscreen has no tray and no
// window manager: a stand-in dock says whether a tray exists, and the window manager's reports
// are sent as it would send them.
#include "shell/qt/tray_presence.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <ostream>
#include <string>

#include "alerts/tray_dock.h"
#include "engine/tray_icon.h"
#include "shell/qt/qt_main_window_port.h"
#include "shell/qt/site_table_model.h"
#include "support/engine_fakes.h"

namespace orvalis {
namespace {

class StandInDock : public TrayDock {
   public:
    bool Ready() override { return hostExists; }
    bool hostExists = true;
};

enum class Into { Button, MinimiseBox };
enum class OutOf { TrayClick, SecondStartWithToken, TaskbarByUser };

struct Desktop {
    const char* name;
    bool tray;
    bool wayland;
};

void PrintTo(const Desktop& d, std::ostream* os) { *os << d.name; }

class TrayPresenceTest : public ::testing::TestWithParam<Desktop> {
   protected:
    TrayPresenceTest() {
        dock.hostExists = GetParam().tray;
        presence.SetWayland(GetParam().wayland);
        window.setObjectName("presenceWindow");
        window.resize(300, 200);
        window.move(123, 77);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    ~TrayPresenceTest() override { qunsetenv("XDG_ACTIVATION_TOKEN"); }

    // Lets queued steps run, as the event loop would between two user actions.
    static void Settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    void GoInto(Into road) {
        if (road == Into::Button) {
            presence.HideToTray();
        } else {
            // The window manager minimised the window and says so.
            window.setWindowState(window.windowState() | Qt::WindowMinimized);
        }
        Settle();
    }

    void ComeBack(OutOf road) {
        switch (road) {
            case OutOf::TrayClick:
                presence.Restore();
                break;
            case OutOf::SecondStartWithToken:
                presence.Restore("token-from-the-second-start");
                break;
            case OutOf::TaskbarByUser:
                if (!window.isVisible()) {
                    presence.Restore();  // hidden: the taskbar has no entry, the tray has
                } else if (!GetParam().wayland) {
                    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
                } else {
                    // A Wayland compositor's next configure drops the minimised state though the
                    // window is still on the dock; only its activation says the user took it.
                    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
                    Settle();
                    EXPECT_EQ(presence.Current(), TrayPresence::State::TaskbarForTray);
                    QEvent activation(QEvent::WindowActivate);
                    QCoreApplication::sendEvent(&window, &activation);
                }
                break;
        }
        Settle();
    }

    // Hidden in the tray, or minimised on the taskbar in its place: either way reachable.
    void ExpectAway(const std::string& where) {
        SCOPED_TRACE(where);
        EXPECT_TRUE(tray.InTray());
        EXPECT_FALSE(windowPort.IsMainWindowVisible());
        if (GetParam().tray) {
            EXPECT_EQ(presence.Current(), TrayPresence::State::InTray);
            EXPECT_FALSE(window.isVisible());
        } else {
            // Never hidden without a tray to come back from.
            EXPECT_EQ(presence.Current(), TrayPresence::State::TaskbarForTray);
            EXPECT_TRUE(window.isVisible());
            EXPECT_TRUE(window.isMinimized());
        }
    }

    void ExpectBack(const std::string& where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(presence.Current(), TrayPresence::State::Shown);
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.isMinimized());
        EXPECT_FALSE(tray.InTray());
        EXPECT_TRUE(windowPort.IsMainWindowVisible());
        if (!GetParam().wayland) {
            EXPECT_EQ(window.pos(), QPoint(123, 77));
        }
    }

    StandInDock dock;
    SiteTableModel sites;
    test::Journal journal;
    test::RecordingTrayView trayView{journal};
    TrayIcon tray{trayView, sites, SystemClock::Instance()};
    QtMainWindowPort windowPort;
    QWidget window;
    TrayPresence presence{window, tray, windowPort, &dock};
};

TEST_P(TrayPresenceTest, EveryRoadOutBringsBackWhatEveryRoadInTookAway) {
    for (Into in : {Into::Button, Into::MinimiseBox}) {
        for (OutOf out : {OutOf::TrayClick, OutOf::SecondStartWithToken, OutOf::TaskbarByUser}) {
            for (int round = 0; round < 20; ++round) {
                const std::string where = "in " + std::to_string(static_cast<int>(in)) + ", out " +
                                          std::to_string(static_cast<int>(out)) + ", round " +
                                          std::to_string(round);
                GoInto(in);
                ExpectAway(where);
                ComeBack(out);
                ExpectBack(where);
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

TEST_P(TrayPresenceTest, ALateMinimiseReportWhileAwayIsIgnoredAndTheRestoreShowsItNormal) {
    for (int round = 0; round < 20; ++round) {
        presence.HideToTray();
        Settle();
        // The window manager's report about the showing before, arriving now.
        window.setWindowState(window.windowState() | Qt::WindowMinimized);
        Settle();
        ExpectAway("late report, round " + std::to_string(round));
        presence.Restore();
        Settle();
        ExpectBack("late report, round " + std::to_string(round));
    }
}

TEST_P(TrayPresenceTest, ARestoreBeforeTheMinimiseBoxsHideRanCancelsTheHide) {
    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    presence.Restore();  // the tray click came first; the queued hide must not undo it
    Settle();
    ExpectBack("restored before the queued hide");
}

TEST_P(TrayPresenceTest, ASecondStartWhileShownRaisesWithoutLeavingAnything) {
    presence.Restore("token");
    Settle();
    ExpectBack("already shown");
    if (GetParam().wayland) {
        // The platform takes the token when the window asks to come to the front.
        EXPECT_EQ(qgetenv("XDG_ACTIVATION_TOKEN"), "token");
    } else {
        EXPECT_TRUE(qgetenv("XDG_ACTIVATION_TOKEN").isEmpty());
    }
}

TEST_P(TrayPresenceTest, OnceTheCloseBeganNoRoadMovesTheWindow) {
    presence.BeginClose();
    Settle();
    presence.HideToTray();
    presence.Restore();
    Settle();
    EXPECT_EQ(presence.Current(), TrayPresence::State::Closing);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(tray.InTray());
}

INSTANTIATE_TEST_SUITE_P(Desktops, TrayPresenceTest,
                         ::testing::Values(Desktop{"X11WithTray", true, false},
                                           Desktop{"X11WithoutTray", false, false},
                                           Desktop{"WaylandWithTray", true, true},
                                           Desktop{"WaylandWithoutTray", false, true}),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace orvalis
