#pragma once

#include <QDeadlineTimer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace orvalis {

/// Keeps one running copy of the program per user and profile folder: the first start holds a
/// lock file and listens on a local socket beside it; a later start asks that copy to show its
/// window and then leaves, handing over the activation token it was started with (Wayland's
/// permission to come to the front), if any. Create it after the QCoreApplication; the signal
/// arrives through the event loop of the thread it lives in.
class SingleInstance : public QObject {
    Q_OBJECT

   public:
    /// What TryClaim found.
    enum class Claim {
        First,       ///< this process holds the lock and takes show requests
        OtherShown,  ///< another copy runs and has been asked to show its window
        Failed,      ///< another copy holds the lock but did not answer, or no lock could be made
    };

    /// What TryHold found.
    enum class Hold {
        Held,       ///< this process holds the lock; no window can start until it ends
        OtherRuns,  ///< another copy holds the lock
        Failed,     ///< no lock could be made
    };

    /// Decides on an address another start hands over; answers "added", "listed" or "refused "
    /// and why. Runs on the thread the instance lives in.
    using AddressTaker = std::function<QByteArray(const std::string& address)>;

    /// Names the lock and socket after the current user and profile folder.
    explicit SingleInstance(QObject* parent = nullptr);
    /// Releases the lock and stops listening.
    ~SingleInstance() override;

    /// Takes the lock or hands a show request to the copy holding it; waits about three seconds
    /// at most for a copy that holds the lock but has not answered yet.
    Claim TryClaim();
    /// Takes the lock, for a command that writes the profile, without listening for later starts
    /// and without asking a running copy anything.
    Hold TryHold();
    /// Hands `addresses` to the copy holding the lock; its answers in the same order ("added",
    /// "listed" or "refused …"), or none when it did not answer them all.
    std::vector<QByteArray> OfferAddresses(const std::vector<std::string>& addresses);
    /// Sets who decides on addresses that later starts hand over; without one they are refused.
    void SetAddressTaker(AddressTaker taker) { taker_ = std::move(taker); }
    /// Why the last TryClaim, TryHold or OfferAddresses failed, in one line for the user.
    QString Problem() const { return problem_; }

   signals:
    /// Another start of the program asked for the window; `activationToken` is the token that
    /// start was given, empty when it had none.
    void showRequested(const QByteArray& activationToken);

   private:
    bool Listen();
    bool AskOtherToShow(const QByteArray& request, const QDeadlineTimer& deadline);
    void Serve(QLocalSocket* socket);
    void Answer(QLocalSocket* socket);

    QString pathBase_;
    QString lockPath_;
    QString socketPath_;
    QString problem_;
    QLockFile lock_;
    QLocalServer* server_ = nullptr;
    AddressTaker taker_;
};

}  // namespace orvalis
