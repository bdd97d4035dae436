#pragma once

namespace orvalis {

/// The number the checker's request for the down-alert mail goes by (journals show it).
inline constexpr int kAlertMailTimerId = 1000039;

/// What the engine needs of the main window. Called on the checking thread; the window layer
/// answers without waiting for its own thread.
class MainWindowPort {
   public:
    virtual ~MainWindowPort() = default;

    /// True while the main window is shown (not hidden in the tray).
    virtual bool IsMainWindowVisible() = 0;
    /// Asks the window's thread to send the down-alert mail and returns at once.
    virtual void RequestAlertMail() = 0;
};

}  // namespace orvalis
