#include "shell/qt/close_sequence.h"

#include <QPointer>
#include <cstdio>
#include <cstdlib>

#include "alerts/alert_mail_worker.h"
#include "alerts/qt/user_messages.h"
#include "alerts/temporary_pages.h"
#include "engine/site_checker.h"
#include "engine/tray_icon.h"
#include "platform/thread_start.h"
#include "shell/profile.h"
#include "shell/qt/monitor_dialog.h"
#include "shell/qt/profile_save_notice.h"
#include "shell/qt/site_list_saver.h"
#include "shell/qt/site_table_model.h"
#include "shell/qt/tray_presence.h"
#include "shell/qt/window_geometry.h"

namespace orvalis {

namespace {

constexpr const char* kCloseQuestion = "Do you really want to exit?";

}  // namespace

CloseSequence::CloseSequence(MonitorDialog& window, TrayPresence& presence, SequencePorts ports,
                             QObject* parent)
    : QObject(parent), window_(window), presence_(presence), ports_(ports) {
    window_.SetCloseGate(
        [sequence = QPointer(this)] { return !sequence || sequence->AllowClose(); });
}

bool CloseSequence::AllowClose() { return closing_ || OnClose(); }

void CloseSequence::EndWithoutAsking() {
    if (closing_) {
        return;
    }
    // Not through close(): a close already waiting for the question would swallow this one.
    askOnClose_ = false;
    OnClose();
    window_.done(0);
}

void CloseSequence::EndAfterDisplayLost() {
    if (closing_) {
        return;
    }
    closing_ = true;
    const SaveOutcome saved = SaveAndStopThreads();
    if (!saved.saved) {
        std::fprintf(stderr, "orvalis-pro: %s\n", saved.problem.c_str());
    }
}

bool CloseSequence::OnClose() {
    if (askOnClose_ && ports_.settings.Get().Autorun != 0 &&
        ports_.messages.Show(kCloseQuestion, MessageIcon::Question, MessageButtons::YesNo) !=
            MessageAnswer::Yes) {
        return false;
    }
    closing_ = true;
    SaveWindowGeometry(ports_.store, QRect(window_.pos(), window_.size()), window_.minimumSize());
    presence_.BeginClose();
    ports_.tray.Remove();
    const SaveOutcome saved = SaveAndStopThreads();
    // The threads have stopped, so a box now holds up nothing but the exit; an ending session
    // must not wait for an answer.
    if (askOnClose_) {
        window_.SaveNotice().Note(saved);
    } else if (!saved.saved) {
        std::fprintf(stderr, "orvalis-pro: %s\n", saved.problem.c_str());
    }
    return true;
}

SaveOutcome CloseSequence::SaveAndStopThreads() {
    window_.Saver().Stop();
    const SaveOutcome saved = SaveSitesUnlessTheCheckerIs();
    ports_.pages.DeleteAll();
    ports_.tray.SignalEvent(TrayEvent::Stop);
    ports_.checker.RequestStop();
    // A mail still on its way is cut short: the close never waits for a mail server.
    if (ports_.mail) {
        ports_.mail->Stop();
    }
    WaitForThreads();
    return saved;
}

SaveOutcome CloseSequence::SaveSitesUnlessTheCheckerIs() {
    bool idle = false;
    if (!ports_.savingSites.compare_exchange_strong(idle, true)) {
        return {};
    }
    const SaveOutcome saved = SaveSites(ports_.store, ports_.sites);
    ports_.savingSites = false;
    return saved;
}

void CloseSequence::WaitForThreads() {
    // Every wait of both threads ends at once on a stop, so this is normally a few milliseconds.
    threadsEnded_ = WaitForThreadEnds(
        [this] { return ports_.checker.CheckerFinished() && ports_.tray.AnimationFinished(); },
        ports_.threadWait);
    if (!threadsEnded_) {
        std::fprintf(stderr, "orvalis-pro: a thread did not stop; the program ends without it\n");
    }
}

void EndNowIfThreadsRemain(const CloseSequence& close, int code) {
    if (close.ThreadsEnded()) {
        return;
    }
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace orvalis
