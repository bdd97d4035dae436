#pragma once

#include <QObject>

#include "shell/profile_store.h"
#include "shell/qt/sequence_ports.h"

namespace orvalis {

class MonitorDialog;
class TrayPresence;

/// The program's orderly end: the question (with autorun on), the window's place, saving the
/// sites, deleting the temporary pages and stopping the threads, each step once, whichever road
/// the end comes by (the close box, the tray menu, the session, a lost display).
class CloseSequence : public QObject {
    Q_OBJECT

   public:
    /// Answers `window`'s close requests from now on; each reference must outlive this object.
    CloseSequence(MonitorDialog& window, TrayPresence& presence, SequencePorts ports,
                  QObject* parent = nullptr);

    /// The close sequence: the question (with autorun on), saving the sites, deleting the
    /// temporary pages and stopping both threads. False when the user chose to stay.
    bool OnClose();
    /// The close sequence without the question: the session is ending (a signal, the session
    /// manager). Nothing happens when the close is already under way.
    void EndWithoutAsking();
    /// What the close sequence can still do once the display is gone: save the sites, delete
    /// the temporary pages and stop the threads, without a call to the window.
    void EndAfterDisplayLost();
    /// False when the close gave up waiting for a thread: it still uses the parts, so the program
    /// must end without destroying them.
    bool ThreadsEnded() const { return threadsEnded_; }

   private:
    bool AllowClose();
    SaveOutcome SaveAndStopThreads();
    SaveOutcome SaveSitesUnlessTheCheckerIs();
    void WaitForThreads();

    MonitorDialog& window_;
    TrayPresence& presence_;
    SequencePorts ports_;
    bool askOnClose_ = true;
    bool closing_ = false;
    bool threadsEnded_ = true;
};

/// Ends the process at once, with `code` and without destroying anything, when `close` left a
/// thread running: the thread still uses the parts, and the sites are saved. Returns when every
/// thread has ended.
void EndNowIfThreadsRemain(const CloseSequence& close, int code);

}  // namespace orvalis
