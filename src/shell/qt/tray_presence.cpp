#include "shell/qt/tray_presence.h"

#include <QEvent>
#include <QGuiApplication>
#include <QShowEvent>
#include <QTimer>
#include <QWidget>

#include "alerts/tray_dock.h"
#include "engine/tray_icon.h"
#include "shell/qt/qt_main_window_port.h"

namespace orvalis {

namespace {

// An autorun start's two steps: to the taskbar, then into the tray.
constexpr int kStartupMinimiseMs = 2000;
constexpr int kStartupHideMs = 20000;
// At login the desktop's tray may come up after the program: the hide step waits for it this
// long after the start, looking again every second, before it settles for the taskbar.
constexpr qint64 kTrayHostWaitMs = 60000;
constexpr int kTrayHostPollMs = 1000;

}  // namespace

TrayPresence::TrayPresence(QWidget& window, TrayIcon& tray, QtMainWindowPort& windowPort,
                           TrayDock* dock, QObject* parent)
    : QObject(parent), window_(window), tray_(tray), windowPort_(windowPort), dock_(dock) {
    startupMinimiseTimer_ = new QTimer(this);
    startupMinimiseTimer_->setObjectName("startupMinimiseTimer");
    startupMinimiseTimer_->setInterval(kStartupMinimiseMs);
    connect(startupMinimiseTimer_, &QTimer::timeout, this, &TrayPresence::RunStartupStep);
    startupHideTimer_ = new QTimer(this);
    startupHideTimer_->setObjectName("startupHideTimer");
    startupHideTimer_->setInterval(kStartupHideMs);
    connect(startupHideTimer_, &QTimer::timeout, this, &TrayPresence::RunStartupStep);
    sinceStart_.start();
    window_.installEventFilter(this);
}

bool TrayPresence::OnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool TrayPresence::TrayReady() const { return dock_ != nullptr && dock_->Ready(); }

void TrayPresence::HideToTray() {
    if (state_ == State::Closing || state_ == State::InTray) {
        return;
    }
    hideQueued_ = false;
    keepOnTaskbar_ = false;
    if (TrayReady()) {
        // The frame's place, not the client's: the window manager puts the frame back there.
        if (!wayland_) {
            framePosition_ = window_.pos();
        }
        state_ = State::InTray;
        window_.hide();
    } else {
        // No tray to come back from: the window stays on the taskbar, standing in for the icon,
        // and the alerts still reach the desktop's notifications.
        state_ = State::TaskbarForTray;
        Minimise();
    }
    UpdateVisibleFlag();
    tray_.EnterTray();
}

void TrayPresence::Restore(const QByteArray& activationToken) {
    if (state_ == State::Closing) {
        return;
    }
    hideQueued_ = false;
    if (wayland_ && !activationToken.isEmpty()) {
        // The platform plugin takes the token from here when the window asks to be activated.
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    }
    const bool fromTray = state_ == State::InTray;
    const bool minimised = window_.isMinimized();
    const bool onDock = state_ == State::TaskbarForTray;
    state_ = State::Shown;
    if (wayland_ && (minimised || onDock) && window_.isVisible()) {
        // A Wayland client cannot take its own window off the dock; a window mapped anew comes
        // up on screen.
        window_.hide();
    }
    // Whatever the window manager last said about minimising belongs to an earlier showing:
    // the window comes up in the normal state.
    if (minimised) {
        window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    }
    if (fromTray && framePosition_) {
        // Placed before the showing, so that the window manager maps the frame there at once.
        window_.move(*framePosition_);
    }
    window_.show();
    window_.raise();
    window_.activateWindow();
    LeaveTray();
}

void TrayPresence::LeaveTray() {
    UpdateVisibleFlag();
    tray_.LeaveTray();
    window_.update();
}

void TrayPresence::Minimise() {
    if (!window_.isMinimized()) {
        window_.setWindowState(window_.windowState() | Qt::WindowMinimized);
    }
    if (!window_.isVisible()) {
        window_.show();
    }
}

void TrayPresence::StartAutorun() {
    startupMinimiseTimer_->start();
    startupHideTimer_->start();
}

void TrayPresence::RunStartupStep() {
    if (startupMinimisePending_) {
        startupMinimisePending_ = false;
        startupMinimiseTimer_->stop();
        if (state_ == State::Shown) {
            keepOnTaskbar_ = true;
            Minimise();
        }
    } else if (startupHidePending_) {
        if (!TrayReady() && sinceStart_.elapsed() < kTrayHostWaitMs) {
            startupHideTimer_->setInterval(kTrayHostPollMs);
            return;
        }
        startupHidePending_ = false;
        startupHideTimer_->stop();
        keepOnTaskbar_ = false;
        HideToTray();
    }
}

void TrayPresence::BeginClose() {
    state_ = State::Closing;
    hideQueued_ = false;
    startupMinimiseTimer_->stop();
    startupHideTimer_->stop();
    if (window_.isVisible()) {
        window_.showMinimized();
    }
}

void TrayPresence::UpdateVisibleFlag() {
    windowPort_.SetVisible(window_.isVisible() && state_ != State::TaskbarForTray &&
                           state_ != State::InTray);
}

void TrayPresence::OnWindowStateChange() {
    switch (state_) {
        case State::InTray:
        case State::Closing:
            // Hidden or ending: a report from the window manager is about an earlier showing.
            return;
        case State::TaskbarForTray:
            // A Wayland compositor never says whether a window is on the dock; the window's
            // activation tells that the user brought it back.
            if (!wayland_ && !window_.isMinimized()) {
                // Restored from the taskbar by the user.
                state_ = State::Shown;
                LeaveTray();
            }
            return;
        case State::Shown:
            if (!window_.isMinimized() || keepOnTaskbar_ || hideQueued_) {
                return;
            }
            // The minimise box: into the tray once the minimise has finished.
            hideQueued_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (hideQueued_ && state_ == State::Shown && window_.isMinimized() &&
                        window_.isVisible() && !keepOnTaskbar_) {
                        HideToTray();
                    }
                    hideQueued_ = false;
                },
                Qt::QueuedConnection);
            return;
    }
}

bool TrayPresence::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_) {
        switch (event->type()) {
            case QEvent::WindowStateChange:
                OnWindowStateChange();
                break;
            case QEvent::Show:
                if (!event->spontaneous() && state_ != State::Closing) {
                    // Any other showing of the window (its first one, a message box's owner)
                    // brings it out of the tray as well.
                    if (state_ == State::InTray) {
                        state_ = State::Shown;
                    }
                    if (state_ == State::Shown) {
                        LeaveTray();
                    }
                } else {
                    UpdateVisibleFlag();
                }
                break;
            case QEvent::Hide:
                UpdateVisibleFlag();
                break;
            case QEvent::WindowActivate:
                if (wayland_ && state_ == State::TaskbarForTray) {
                    state_ = State::Shown;
                    LeaveTray();
                }
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace orvalis
