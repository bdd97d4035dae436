#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace orvalis {

class CloseSequence;

/// The ways a session ends a program without its close box: SIGTERM or SIGHUP, the session
/// manager's end-of-session request, and the display going away. The signals and the session
/// manager's request arrive as EndRequested on the object's thread; a lost display ends the
/// process from inside the widget toolkit (it calls exit), so for that road the owner leaves a
/// last step that runs during exit. One instance at a time.
class SessionEnd : public QObject {
    Q_OBJECT

   public:
    /// Catches SIGTERM and SIGHUP and listens for the session manager.
    explicit SessionEnd(QObject* parent = nullptr);
    /// Gives the two signals back to their default handling and drops the last step.
    ~SessionEnd() override;

    /// Runs `step` once if the process ends through exit() while this object lives.
    void SetLastStep(std::function<void()> step);

   signals:
    /// The session wants the program to end now.
    void EndRequested();

   private:
    void ReadSignals();

    QSocketNotifier* notifier_ = nullptr;
};

/// Gives `close` every road by which `end` reports the session's end, and the program's own quit:
/// each runs the close sequence once, without the question. After a lost display,
/// `afterLostDisplay` runs once the sequence has ended.
void EndWithTheSession(SessionEnd& end, CloseSequence& close,
                       std::function<void()> afterLostDisplay = {});

}  // namespace orvalis
