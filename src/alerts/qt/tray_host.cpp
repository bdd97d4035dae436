/*
 * Tells which kind of tray the desktop offers without creating a tray icon. It checks first for a
 * StatusNotifier host registered with the D-Bus watcher, then on X11 for an owner of the
 * system-tray selection, and otherwise uses Qt's own availability check. Each call asks anew, so a
 * tray that appears later is found by a later call.
 */
#include "alerts/qt/tray_host.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#if defined(ORVALIS_HAVE_XCB)
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#endif

namespace orvalis {

namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// A host that does not answer this quickly is taken as absent; the question is asked again later.
constexpr int kWatcherTimeoutMs = 500;

bool StatusNotifierHostRegistered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there can be no StatusNotifier host.
    if (!bus.isConnected() || !bus.interface()) {
        return false;
    }
    if (!bus.interface()->isServiceRegistered(QString::fromLatin1(kWatcherService))) {
        return false;
    }
    QDBusInterface watcher(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
                           QString::fromLatin1(kWatcherService), bus);
    watcher.setTimeout(kWatcherTimeoutMs);
    // A property that cannot be read in time yields an invalid value, which toBool turns into
    // false.
    return watcher.property("IsStatusNotifierHostRegistered").toBool();
}

#if defined(ORVALIS_HAVE_XCB)
bool XEmbedTrayOwned() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return false;
    }
    // The tray of the default screen owns the selection _NET_SYSTEM_TRAY_S<screen>.
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    // The screen comes from DISPLAY: ":0.1" gives screen 1 and the name _NET_SYSTEM_TRAY_S1, and a
    // display that cannot be parsed falls back to screen 0.
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) {
        screen = 0;
    }
    std::free(host);
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    // The atom is interned without only_if_exists, so a missing name is created rather than
    // failing.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom) {
        return false;
    }
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return owned;
}
#endif

}  // namespace

TrayHostKind FindTrayHost() {
    if (StatusNotifierHostRegistered()) {
        return TrayHostKind::StatusNotifier;
    }
    // On X11 the answer comes from the selection owner; without XCB support built in, the check
    // falls through to Qt's check below.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
#if defined(ORVALIS_HAVE_XCB)
        return XEmbedTrayOwned() ? TrayHostKind::XEmbed : TrayHostKind::None;
#endif
    }
    // Elsewhere (Windows, for one) the platform's own tray answers for itself.
    return QSystemTrayIcon::isSystemTrayAvailable() ? TrayHostKind::Native : TrayHostKind::None;
}

}  // namespace orvalis
