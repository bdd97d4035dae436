#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <memory>

#include "alerts/qt/tray_host.h"
#include "alerts/tray_dock.h"
#include "engine/tray_view.h"

class QMenu;
class QSystemTrayIcon;

namespace orvalis {

class DesktopNotifications;

/// The tray on the desktop: a QSystemTrayIcon with the emblem or the blank picture, the program
/// name as tip, the "Show"/"Exit" menu, and balloons as desktop notifications where a service
/// runs. Calls from other threads are queued onto the object's thread and return at once. No
/// tray call is made before a tray host exists, since Qt picks its tray kind at the first call.
class QtTrayView : public QObject, public TrayView, public TrayDock {
    Q_OBJECT

   public:
    /// `programName` is the tip and the start of every balloon title; `notifications` may be null.
    QtTrayView(const QString& programName, DesktopNotifications* notifications,
               QObject* parent = nullptr);
    ~QtTrayView() override;

    void AddIcon() override;
    void RemoveIcon() override;
    void SetPicture(int iconResource) override;
    void ShowBalloon(const std::string& heading, const std::string& detail, int timeoutSeconds,
                     bool error) override;
    void WithdrawBalloon(const std::string& detail) override;
    void WithdrawAllBalloons() override;

    /// Binds the icon to the tray host once one exists; true from then on.
    bool Ready() override;

    /// The icon as shown, for tests: null until a tray host was found.
    QSystemTrayIcon* Icon() const { return icon_.get(); }

   signals:
    /// The user asked for the window from the icon: a double-click, or on a D-Bus tray (which
    /// reports no double-clicks) a click.
    void RestoreRequested();
    /// The menu's "Show".
    void ShowChosen();
    /// The menu's "Exit".
    void ExitChosen();

   private:
    void Attach(TrayHostKind kind);
    void ApplyShown(bool shown);
    void ApplyPicture(int iconResource);
    void ApplyBalloon(const QString& title, const QString& body, const QString& key, int timeoutMs,
                      bool error);

    const QString tip_;
    const QString balloonTitle_;
    DesktopNotifications* notifications_;
    const QIcon normal_;
    const QIcon blank_;
    TrayHostKind host_ = TrayHostKind::None;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    bool shown_ = false;  // what the logic asked for; applied once a host exists
    int picture_ = 0;
};

}  // namespace orvalis
