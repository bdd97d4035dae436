/*
 * Declares the notification sender: Available tells whether the service is known to run, and Show
 * returns false when it is not, with a later Show for a key replacing its bubble.
 */
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace orvalis {

/// Alert notifications through the desktop's notification service (org.freedesktop.Notifications).
class DesktopNotifications : public QObject {
    Q_OBJECT
   public:
    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);
    bool Available() const;
    bool Show(const QString& key, const QString& title, const QString& body, bool critical,
              int timeoutMs);
};

}  // namespace orvalis
