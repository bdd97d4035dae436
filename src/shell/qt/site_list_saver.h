#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <thread>

#include "shell/profile_store.h"

namespace orvalis {

class ProfileStore;
class SiteList;

/// Saves the site list soon after the user changed it: each change restarts a short wait, so a
/// burst of changes is one save, and the save itself runs on a thread of its own so the window
/// never waits for the disk. A save only starts when it can claim `savingSites`; while the
/// checking thread holds that claim the save is tried again after the next wait.
class SiteListSaver : public QObject {
    Q_OBJECT

   public:
    /// How long the list must stay unchanged before it is saved.
    static constexpr int kDelayMs = 1000;

    SiteListSaver(ProfileStore& store, const SiteList& sites, std::atomic<bool>& savingSites,
                  QObject* parent = nullptr);
    /// Waits for a save under way; a change still waiting is not saved.
    ~SiteListSaver() override;

    /// Notes a change: the list is saved once it has stayed unchanged for kDelayMs.
    void Schedule();
    /// Stops the waiting and waits for a save under way; what is still unsaved is the caller's.
    void Stop();
    /// True while a change waits to be saved or its save runs.
    bool Pending() const;

   signals:
    /// A save has reached the profile (on the saver's thread).
    void Saved();
    /// A save did not reach the disk: where the profile lives and why (on the saver's thread).
    void Failed(const QString& problem);

   private:
    void StartSave();
    void SaveEnded(quint64 save, bool written, const SaveOutcome& outcome);
    void JoinWorker();

    ProfileStore& store_;
    const SiteList& sites_;
    std::atomic<bool>& savingSites_;
    QTimer timer_;
    std::thread worker_;
    bool running_ = false;  // a worker was started and has not reported back
    quint64 saves_ = 0;     // numbers the saves, so a stopped one's report is known
};

}  // namespace orvalis
