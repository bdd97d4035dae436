/*
 * Shows alerts through the freedesktop notification service over D-Bus, one bubble per
 * caller-chosen key, with later calls for the key replacing it. The constructor tracks whether the
 * service runs and keeps the result in owned_, which gates Show. Show passes a request to Send,
 * and the answer to Send's asynchronous Notify call reaches Answered with the service's id for the
 * key. Each key has at most one Notify in flight; a Show made meanwhile waits, and only the newest
 * one is kept. An owner change forgets every key's id and pending call.
 */
#include "alerts/desktop_notifications.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QVariantMap>
#include <utility>

namespace orvalis {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The installed icon and menu entry share this name.
const QString kAppId = QStringLiteral("com.quennet.OrvalisPro");
// A service that has not answered by then is not going to; the key's next request goes out anew.
constexpr int kCallTimeoutMs = 10000;

}  // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    auto* watcher =
        new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // Marks that a change was seen, so a NameHasOwner answer sent before it cannot
                // overwrite the newer state. An empty new owner means the service went away.
                ownerChangeSeen_ = true;
                OwnerChanged(!newOwner.isEmpty());
            });
    // The watcher only reports changes; whether a service runs already is asked once, without
    // waiting. A change reported before this answer is newer than it.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << kService;
    auto* answer = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                QDBusPendingReply<bool> reply = *call;
                // Example: the ask goes out, then the service starts and the watcher sets owned_
                // to true. The ask's answer, false, arrives afterwards and is ignored. A failed
                // ask leaves owned_ as it was.
                if (!ownerChangeSeen_ && reply.isValid()) owned_ = reply.value();
                call->deleteLater();
            });
}

bool DesktopNotifications::Available() const { return owned_; }

bool DesktopNotifications::Show(const QString& key, const QString& title, const QString& body,
                                bool critical, int timeoutMs) {
    if (!owned_) return false;
    Request request{title, body, critical, timeoutMs};
    Shown& shown = shown_[key];
    // A Notify for this key is still unanswered, so this request waits and replaces any request
    // already waiting. Show A, B and C in a row sends A, then sends C once A is answered.
    if (shown.pendingCall != 0) {
        shown.waiting = std::move(request);
        return true;
    }
    Send(key, request);
    return true;
}

void DesktopNotifications::Send(const QString& key, const Request& request) {
    Shown& shown = shown_[key];
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Turns off D-Bus activation, so this call does not start a service that is not running.
    notify.setAutoStartService(false);
    const QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue<uchar>(request.critical ? 2 : 1)},
        {QStringLiteral("desktop-entry"), kAppId},
    };
    // Arguments follow the Notify method's order: application name, replaces id (the key's last
    // id, 0 for a new bubble), icon, summary, body, no actions, hints and expire timeout.
    notify << QCoreApplication::applicationName() << shown.id << kAppId << request.title
           << request.body << QStringList() << hints << qint32(request.timeoutMs);
    const quint64 call = ++calls_;
    shown.pendingCall = call;
    auto* answer = new QDBusPendingCallWatcher(bus_.asyncCall(notify, kCallTimeoutMs), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this,
            [this, key, call](QDBusPendingCallWatcher* pending) {
                QDBusPendingReply<uint> reply = *pending;
                Answered(key, call,
                         reply.isValid() ? std::optional<uint>(reply.value()) : std::nullopt);
                pending->deleteLater();
            });
}

void DesktopNotifications::Answered(const QString& key, quint64 call, std::optional<uint> id) {
    auto shown = shown_.find(key);
    // Drops answers for a key forgotten since, or for a call that is no longer the key's latest.
    // Example: call 5 is in flight, the service restarts and shown_ is cleared, Show sends call 6,
    // and answer 5 arrives and is ignored.
    if (shown == shown_.end() || shown->pendingCall != call) return;
    // A failed call leaves id 0, so the next Notify opens a new bubble instead of replacing one.
    shown->id = id.value_or(0);
    shown->pendingCall = 0;
    if (shown->waiting) {
        Request next = std::move(*shown->waiting);
        shown->waiting.reset();
        // The waiting request is dropped when the service is no longer known to run.
        if (owned_) Send(key, next);
    }
}

void DesktopNotifications::OwnerChanged(bool owned) {
    owned_ = owned;
    // Ids belong to the service that gave them; a new one starts with nothing shown.
    shown_.clear();
}

}  // namespace orvalis
