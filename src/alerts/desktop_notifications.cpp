#include "alerts/desktop_notifications.h"

namespace orvalis {

DesktopNotifications::DesktopNotifications(QDBusConnection, QObject* parent) : QObject(parent) {}
bool DesktopNotifications::Available() const { return false; }
bool DesktopNotifications::Show(const QString&, const QString&, const QString&, bool, int) {
    return false;
}

}  // namespace orvalis
