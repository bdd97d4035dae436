#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

namespace orvalis {

/// Alert notifications through the desktop's notification service (org.freedesktop.Notifications).
class DesktopNotifications : public QObject {
    Q_OBJECT
   public:
    /// Talks to the service on `bus` (the session bus in the program; a private bus in tests).
    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);
    /// True while a notification service owns its name on the bus (kept current by a watcher, no
    /// blocking call on each ask).
    bool Available() const;
    /// Shows `title` and `body` as one notification; a later call with the same `key` replaces the
    /// notification shown for that key instead of adding another. `critical` gives urgency 2 (else
    /// 1); `timeoutMs` is the expiry. Never blocks the caller (asynchronous call; the id the
    /// service returns is remembered for the key). False when no service is available.
    bool Show(const QString& key, const QString& title, const QString& body, bool critical,
              int timeoutMs);
    /// The service's id of the notification shown for `key`; 0 while none is known.
    uint IdOf(const QString& key) const;
    /// Takes the notification shown for `key` off the screen (asynchronous; one still waiting for
    /// the service's id goes once the id arrives).
    void Close(const QString& key);
    /// Takes every notification shown off the screen, as Close does for each key.
    void CloseAll();
    /// Takes every notification whose id is known off the screen and waits up to `timeoutMs` for
    /// the service to take the requests; for the end of the program, when no event loop runs.
    void CloseAllAndWait(int timeoutMs);

   private:
    struct Request {
        QString title;
        QString body;
        bool critical = false;
        int timeoutMs = 0;
    };
    // What is known of one key's notification: the service's id for it, and whether a call for it
    // is still unanswered; a newer request waits for that answer so it can replace, not add.
    struct Shown {
        uint id = 0;
        quint64 pendingCall = 0;
        std::optional<Request> waiting;
        bool closeWhenAnswered = false;
    };

    void Send(const QString& key, const Request& request);
    QDBusMessage CloseMessage(uint id) const;
    void Answered(const QString& key, quint64 call, std::optional<uint> id);
    void OwnerChanged(bool owned);

    QDBusConnection bus_;
    bool owned_ = false;
    bool ownerChangeSeen_ = false;
    quint64 calls_ = 0;
    QHash<QString, Shown> shown_;
};

}  // namespace orvalis
