/*
 * Sends alert notifications over D-Bus to the freedesktop notification service without blocking on
 * it. A service watcher and a one-off NameHasOwner query keep owned_ current; Show and Close act
 * only while a service owns the name. Each key maps to a Shown record holding the service's id and
 * the one call in flight; a newer request for the key waits there until that call answers, so
 * Answered can send it with the returned id and replace the notification instead of adding one. A
 * change of owner forgets every record.
 */
#include "alerts/qt/desktop_notifications.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QIcon>
#include <QImage>
#include <QStringList>
#include <QVariantMap>
#include <utility>
#include <vector>

#include "alerts/qt/emblem_icon.h"

namespace orvalis {

namespace {

// The "image-data" hint: width, height, bytes per row, alpha, bits per sample, channels, then
// the pixels as RGBA bytes.
struct NotificationImage {
    // Field order matches the (iiibiiay) structure the notification spec gives for image-data; the
    // operators below stream the fields in that order.
    int width = 0;
    int height = 0;
    int rowStride = 0;
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;
};

}  // namespace
}  // namespace orvalis

Q_DECLARE_METATYPE(orvalis::NotificationImage)

namespace orvalis {
namespace {

QDBusArgument& operator<<(QDBusArgument& out, const NotificationImage& image) {
    out.beginStructure();
    out << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample
        << image.channels << image.data;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, NotificationImage& image) {
    in.beginStructure();
    in >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample >>
        image.channels >> image.data;
    in.endStructure();
    return in;
}

// The emblem's pixels, for a service that cannot find the icon by its name.
QVariant EmblemImageHint() {
    // Built once on first use; the metatype is registered before the value is wrapped for
    // marshalling.
    static const QVariant hint = [] {
        qDBusRegisterMetaType<NotificationImage>();
        constexpr int kSize = 64;
        const QImage pixels =
            EmblemIcon().pixmap(kSize, kSize).toImage().convertToFormat(QImage::Format_RGBA8888);
        NotificationImage image;
        image.width = pixels.width();
        image.height = pixels.height();
        // At four bytes per pixel, a 64-pixel row is 256 bytes.
        image.rowStride = static_cast<int>(pixels.bytesPerLine());
        image.data = QByteArray(reinterpret_cast<const char*>(pixels.constBits()),
                                static_cast<qsizetype>(pixels.sizeInBytes()));
        return QVariant::fromValue(image);
    }();
    return hint;
}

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
    // With no connection nothing is watched or asked, so owned_ stays false and Show always
    // returns false.
    if (!bus_.isConnected()) {
        return;
    }
    auto* watcher =
        new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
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
                // An owner change already seen is newer than this reply and wins; an invalid reply
                // leaves owned_ as it is.
                if (!ownerChangeSeen_ && reply.isValid()) {
                    owned_ = reply.value();
                }
                call->deleteLater();
            });
}

bool DesktopNotifications::Available() const { return owned_; }

bool DesktopNotifications::Show(const QString& key, const QString& title, const QString& body,
                                bool critical, int timeoutMs) {
    if (!owned_) {
        return false;
    }
    Request request{title, body, critical, timeoutMs};
    // Creates the record on the key's first use; a Show after Close cancels a close still waiting
    // for its answer.
    Shown& shown = shown_[key];
    shown.closeWhenAnswered = false;
    if (shown.pendingCall != 0) {
        // Only the newest waiting request is kept: two Shows during one call leave only the second
        // to send.
        shown.waiting = std::move(request);
        return true;
    }
    Send(key, request);
    return true;
}

uint DesktopNotifications::IdOf(const QString& key) const {
    const auto shown = shown_.constFind(key);
    return shown == shown_.cend() ? 0 : shown->id;
}

void DesktopNotifications::Close(const QString& key) {
    auto shown = shown_.find(key);
    if (shown == shown_.end()) {
        return;
    }
    if (shown->pendingCall != 0) {
        shown->waiting.reset();
        shown->closeWhenAnswered = true;
        return;
    }
    if (shown->id != 0 && owned_) {
        // With no id (the service never returned one) or no service, the record is only dropped.
        bus_.asyncCall(CloseMessage(shown->id), kCallTimeoutMs);
    }
    shown_.erase(shown);
}

void DesktopNotifications::CloseAll() {
    const QStringList keys = shown_.keys();
    for (const QString& key : keys) {
        Close(key);
    }
}

void DesktopNotifications::CloseAllAndWait(int timeoutMs) {
    std::vector<QDBusPendingCall> calls;
    // Records whose Notify is still unanswered have no id and are dropped without a close request.
    for (const Shown& shown : std::as_const(shown_)) {
        if (shown.id != 0 && owned_) {
            calls.push_back(bus_.asyncCall(CloseMessage(shown.id), timeoutMs));
        }
    }
    shown_.clear();
    for (QDBusPendingCall& call : calls) {
        // The calls all went out above, so their timeouts run side by side before these waits.
        call.waitForFinished();
    }
}

QDBusMessage DesktopNotifications::CloseMessage(uint id) const {
    QDBusMessage close = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                        QStringLiteral("CloseNotification"));
    // Off, so a close or notify does not start a service that is not running.
    close.setAutoStartService(false);
    close << id;
    return close;
}

void DesktopNotifications::Send(const QString& key, const Request& request) {
    Shown& shown = shown_[key];
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    notify.setAutoStartService(false);
    QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue<uchar>(request.critical ? 2 : 1)},
        {QStringLiteral("desktop-entry"), kAppId},
    };
    // A copy run from where it was built has no installed icon: the service would show its
    // placeholder for the name.
    if (!QIcon::hasThemeIcon(kAppId)) {
        hints.insert(QStringLiteral("image-data"), EmblemImageHint());
    }
    // Notify's arguments in the spec's order: app name, id to replace (0 for a new one), icon,
    // summary, body, actions, hints, expiry.
    notify << QCoreApplication::applicationName() << shown.id << kAppId << request.title
           << request.body << QStringList() << hints << qint32(request.timeoutMs);
    // A fresh number per call lets Answered ignore the answer to a call that a later Send or a
    // cleared record has superseded.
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
    // A stale answer: the record was closed, cleared by an owner change, or a newer call went out
    // since.
    if (shown == shown_.end() || shown->pendingCall != call) {
        return;
    }
    // A failed call leaves id 0, so the next request adds a notification rather than replacing
    // one.
    shown->id = id.value_or(0);
    shown->pendingCall = 0;
    // Close now finds no call pending, so it sends CloseNotification when the id is known and
    // erases the record.
    if (shown->closeWhenAnswered) {
        Close(key);
        return;
    }
    // Example: Show sends call 1; a second Show waits; the answer gives id 7, and the waiting
    // request goes out as call 2 replacing notification 7.
    if (shown->waiting) {
        Request next = std::move(*shown->waiting);
        shown->waiting.reset();
        if (owned_) {
            Send(key, next);
        }
    }
}

void DesktopNotifications::OwnerChanged(bool owned) {
    owned_ = owned;
    // Ids belong to the service that gave them; a new one starts with nothing shown.
    shown_.clear();
}

}  // namespace orvalis
