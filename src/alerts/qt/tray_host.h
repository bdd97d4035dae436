#pragma once

namespace orvalis {

/// Which kind of notification area the desktop offers right now.
enum class TrayHostKind {
    None,            ///< no tray at all (for example a plain GNOME session)
    StatusNotifier,  ///< a D-Bus tray host (StatusNotifierItem): reports single clicks only
    XEmbed,          ///< an X11 system tray that embeds icon windows
    Native,          ///< the platform's own notification area (Windows)
};

/// Looks for a tray host without touching Qt's own tray support, which settles on one kind at
/// its first call and never looks again. Checks the D-Bus host first, as Qt prefers it.
TrayHostKind FindTrayHost();

}  // namespace orvalis
