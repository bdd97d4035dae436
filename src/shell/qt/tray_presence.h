#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <optional>

class QTimer;
class QWidget;

namespace orvalis {

class QtMainWindowPort;
class TrayDock;
class TrayIcon;

/// The numbers the autorun start's two timers go by: the first tick of either minimises the
/// window to the taskbar, a later one hides it into the tray.
inline constexpr int kStartupMinimiseTimerId = 1000037;
inline constexpr int kStartupHideTimerId = 1000038;

/// Where the main window is, and every road into the tray and out of it: "Hide to Tray", the
/// minimise box, the autorun start's two steps, a click on the tray icon, its "Show", a second
/// start. Each road is one step of this machine, taken by the program itself; what the window
/// manager reports later only counts while it can still mean something, so a late report can
/// never send a restored window back out of reach.
///
/// Without a tray host to come back from (and on Wayland, where a program cannot bring back a
/// minimised window of its own without an activation token) the window is never hidden: it is
/// minimised to the taskbar and stands in for the icon.
class TrayPresence : public QObject {
    Q_OBJECT

   public:
    /// Where the window is.
    enum class State {
        Shown,           ///< on screen; during an autorun start possibly minimised to the taskbar
        InTray,          ///< hidden, the icon in the tray
        TaskbarForTray,  ///< minimised, standing in for the icon where no tray can take it
        Closing,         ///< the close sequence has begun: no road leads anywhere any more
    };

    /// Watches `window`'s own events; each reference must outlive this object. `dock` may be
    /// null: then there is never a tray to hide into.
    TrayPresence(QWidget& window, TrayIcon& tray, QtMainWindowPort& windowPort, TrayDock* dock,
                 QObject* parent = nullptr);

    /// Where the window is now.
    State Current() const { return state_; }
    /// True while a minimise keeps the window on the taskbar (the first part of an autorun start).
    bool KeepOnTaskbar() const { return keepOnTaskbar_; }

    /// "Hide to Tray", or the end of a minimise: into the tray, or to the taskbar without one.
    void HideToTray();
    /// Out of the tray or off the taskbar, in front and where it was. `activationToken` is a
    /// Wayland activation token handed over by whoever asked (empty: none).
    void Restore(const QByteArray& activationToken = {});
    /// Starts the autorun start's two steps.
    void StartAutorun();
    /// One tick of either autorun timer: the next step, if any is left.
    void RunStartupStep();
    /// The close sequence begins: stops the autorun steps and minimises the window as the close
    /// always has, without hiding it.
    void BeginClose();

    /// True where the display is a Wayland compositor.
    static bool OnWayland();
    /// Treats the display as a Wayland compositor or not, whatever the platform is called.
    void SetWayland(bool wayland) { wayland_ = wayland; }

   protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

   private:
    bool TrayReady() const;
    void OnWindowStateChange();
    void UpdateVisibleFlag();
    void LeaveTray();
    void Minimise();

    QWidget& window_;
    TrayIcon& tray_;
    QtMainWindowPort& windowPort_;
    TrayDock* dock_;
    bool wayland_ = OnWayland();
    State state_ = State::Shown;
    bool keepOnTaskbar_ = false;
    bool startupMinimisePending_ = true;
    bool startupHidePending_ = true;
    // A minimise box's hide waits for the event loop; a restore in between cancels it.
    bool hideQueued_ = false;
    std::optional<QPoint> framePosition_;
    QTimer* startupMinimiseTimer_ = nullptr;
    QTimer* startupHideTimer_ = nullptr;
    QElapsedTimer sinceStart_;
};

}  // namespace orvalis
