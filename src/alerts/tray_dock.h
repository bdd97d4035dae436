#pragma once

namespace orvalis {

/// The desktop's notification area as the main window sees it.
class TrayDock {
   public:
    virtual ~TrayDock() = default;

    /// True when the window can hide into the tray: a tray host exists and the icon is bound to
    /// it. Until a host has been found, each ask looks again.
    virtual bool Ready() = 0;
};

}  // namespace orvalis
