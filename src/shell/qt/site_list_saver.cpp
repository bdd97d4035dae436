/*
 * Debounces site-list saves with a single-shot timer and runs each save on a worker thread, which
 * reports back to this object's thread with a queued call. Schedule restarts the timer, and its
 * timeout runs StartSave, which starts the worker. The worker's report reaches SaveEnded, which
 * emits Saved or Failed, or retries. Each save gets a number, so SaveEnded can ignore the report
 * of a save that Stop abandoned.
 */
#include "shell/qt/site_list_saver.h"

#include "shell/profile.h"

namespace orvalis {

SiteListSaver::SiteListSaver(ProfileStore& store, const SiteList& sites,
                             std::atomic<bool>& savingSites, QObject* parent)
    : QObject(parent), store_(store), sites_(sites), savingSites_(savingSites) {
    timer_.setSingleShot(true);
    timer_.setInterval(kDelayMs);
    connect(&timer_, &QTimer::timeout, this, &SiteListSaver::StartSave);
}

SiteListSaver::~SiteListSaver() { Stop(); }

void SiteListSaver::Schedule() { timer_.start(); }

void SiteListSaver::Stop() {
    timer_.stop();
    JoinWorker();
    // running_ is cleared after the join, so the abandoned worker's queued report fails
    // SaveEnded's check.
    running_ = false;
}

bool SiteListSaver::Pending() const { return timer_.isActive() || running_; }

void SiteListSaver::StartSave() {
    if (running_) {
        // One save at a time: the change is saved after the one under way.
        timer_.start();
        return;
    }
    // A worker that has already reported may still be joinable. Assigning a new thread over it
    // would end the program.
    JoinWorker();
    running_ = true;
    const quint64 save = ++saves_;
    worker_ = std::thread([this, save] {
        bool idle = false;
        // If the checking thread holds the flag, nothing is written here, and SaveEnded waits once
        // more and then retries.
        const bool claimed = savingSites_.compare_exchange_strong(idle, true);
        SaveOutcome outcome;
        if (claimed) {
            outcome = SaveSites(store_, sites_);
            savingSites_ = false;
        }
        QMetaObject::invokeMethod(
            this, [this, save, claimed, outcome] { SaveEnded(save, claimed, outcome); },
            Qt::QueuedConnection);
    });
}

void SiteListSaver::SaveEnded(quint64 save, bool written, const SaveOutcome& outcome) {
    if (!running_ || save != saves_) {
        return;  // stopped meanwhile
    }
    running_ = false;
    JoinWorker();
    if (written && outcome.saved) {
        emit Saved();
    } else if (written) {
        emit Failed(QString::fromStdString(outcome.problem));
    } else if (!timer_.isActive()) {
        // The checking thread was saving, perhaps from rows read before this change.
        timer_.start();
    }
}

void SiteListSaver::JoinWorker() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

}  // namespace orvalis
