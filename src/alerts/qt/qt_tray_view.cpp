/*
 * Puts the program's icon into the desktop tray and its alerts on screen. Each public call posts a
 * lambda to the object's own thread and returns at once. On that thread the Apply methods record
 * the request in shown_ and picture_, and they pass it on to the icon only if the icon exists.
 * Ready builds the menu and icon on the first call that finds a tray host, and Attach starts them
 * from the recorded state, so requests made earlier are kept. Balloons go to the notification
 * service when it runs, and otherwise to the icon itself.
 */
#include "alerts/qt/qt_tray_view.h"

#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "alerts/qt/desktop_notifications.h"
#include "alerts/qt/emblem_icon.h"
#include "engine/alert_tray.h"

namespace orvalis {

namespace {

// The tip and the balloon title keep the lengths the tray has always allowed.
constexpr int kTipLength = 63;
// Both limits cut with QString::left, so a 70-character program name keeps its first 63
// characters. The balloon title is cut after " Alert" is added, so with a long name that suffix is
// lost first.
constexpr int kBalloonTitleLength = 63;

// Transparent 16- and 32-pixel pixmaps give a picture with nothing to see, which is used when the
// picture asked for is kTrayPictureBlank.
QIcon BlankIcon() {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap clear(size, size);
        clear.fill(Qt::transparent);
        icon.addPixmap(clear);
    }
    return icon;
}

}  // namespace

QtTrayView::QtTrayView(const QString& programName, DesktopNotifications* notifications,
                       QObject* parent)
    : QObject(parent),
      tip_(programName.left(kTipLength)),
      balloonTitle_((programName + QStringLiteral(" Alert")).left(kBalloonTitleLength)),
      notifications_(notifications),
      normal_(EmblemIcon()),
      blank_(BlankIcon()) {}

QtTrayView::~QtTrayView() = default;

void QtTrayView::AddIcon() {
    QMetaObject::invokeMethod(
        this, [this] { ApplyShown(true); }, Qt::QueuedConnection);
}

void QtTrayView::RemoveIcon() {
    QMetaObject::invokeMethod(
        this, [this] { ApplyShown(false); }, Qt::QueuedConnection);
}

void QtTrayView::SetPicture(int iconResource) {
    QMetaObject::invokeMethod(
        this, [this, iconResource] { ApplyPicture(iconResource); }, Qt::QueuedConnection);
}

void QtTrayView::ShowBalloon(const std::string& heading, const std::string& detail,
                             int timeoutSeconds, bool error) {
    // Heading "Disk" and detail "Full" give "\nDisk\n\nFull".
    const QString body = QStringLiteral("\n") + QString::fromStdString(heading) +
                         QStringLiteral("\n\n") + QString::fromStdString(detail);
    // The detail text is the notification's key, so WithdrawBalloon with the same detail closes
    // this balloon.
    const QString key = QString::fromStdString(detail);
    // The logic counts in seconds and Qt in milliseconds, so 10 becomes 10000.
    const int timeoutMs = timeoutSeconds * 1000;
    QMetaObject::invokeMethod(
        this,
        [this, body, key, timeoutMs, error] {
            ApplyBalloon(balloonTitle_, body, key, timeoutMs, error);
        },
        Qt::QueuedConnection);
}

void QtTrayView::WithdrawBalloon(const std::string& detail) {
    const QString key = QString::fromStdString(detail);
    QMetaObject::invokeMethod(
        this,
        [this, key] {
            if (notifications_) {
                notifications_->Close(key);
            }
        },
        Qt::QueuedConnection);
}

void QtTrayView::WithdrawAllBalloons() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (notifications_) {
                notifications_->CloseAll();
            }
        },
        Qt::QueuedConnection);
}

bool QtTrayView::Ready() {
    if (icon_) {
        return true;
    }
    const TrayHostKind kind = FindTrayHost();
    if (kind == TrayHostKind::None) {
        return false;
    }
    Attach(kind);
    return true;
}

void QtTrayView::Attach(TrayHostKind kind) {
    host_ = kind;
    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName("trayMenu");
    connect(menu_->addAction(QStringLiteral("Show")), &QAction::triggered, this,
            &QtTrayView::ShowChosen);
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("Exit")), &QAction::triggered, this,
            &QtTrayView::ExitChosen);

    icon_ = std::make_unique<QSystemTrayIcon>(picture_ == kTrayPictureBlank ? blank_ : normal_);
    icon_->setToolTip(tip_);
    icon_->setContextMenu(menu_.get());
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only on a StatusNotifier host does a single click restore the window; on other
                // hosts the window comes back only by double-click.
                const bool singleClickRestores = host_ == TrayHostKind::StatusNotifier;
                if (reason == QSystemTrayIcon::DoubleClick ||
                    (singleClickRestores && reason == QSystemTrayIcon::Trigger)) {
                    emit RestoreRequested();
                }
            });
    // An AddIcon handled before the host was found left shown_ true, and it takes effect here.
    if (shown_) {
        icon_->show();
    }
}

void QtTrayView::ApplyShown(bool shown) {
    shown_ = shown;
    if (!shown) {
        // Hiding forgets a blank picture, so an icon attached later starts from the emblem.
        picture_ = kTrayPictureNormal;
    }
    // Before a host exists, only the state is kept.
    if (!icon_) {
        return;
    }
    if (shown) {
        icon_->setIcon(normal_);
        icon_->setToolTip(tip_);
        icon_->show();
    } else {
        icon_->hide();
    }
}

void QtTrayView::ApplyPicture(int iconResource) {
    picture_ = iconResource;
    // While the icon is hidden or not yet attached, the picture is only recorded, and Attach uses
    // it when the icon is created.
    if (!icon_ || !shown_) {
        return;
    }
    icon_->setIcon(iconResource == kTrayPictureBlank ? blank_ : normal_);
    icon_->setToolTip(tip_);
}

void QtTrayView::ApplyBalloon(const QString& title, const QString& body, const QString& key,
                              int timeoutMs, bool error) {
    if (notifications_ && notifications_->Available()) {
        // The leading line break makes room under a balloon's title; a notification would show
        // it as an empty first line.
        const QString text = body.startsWith(QLatin1Char('\n')) ? body.mid(1) : body;
        notifications_->Show(key, title, text, error, timeoutMs);
        return;
    }
    // With no notification service, the tray's own balloon is used, and only while the icon is
    // shown; otherwise the balloon is dropped.
    if (icon_ && shown_ && QSystemTrayIcon::supportsMessages()) {
        icon_->showMessage(title, body,
                           error ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
                           timeoutMs);
    }
}

}  // namespace orvalis
