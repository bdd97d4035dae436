/*
 * Sends queued down-alert mails, one at a time, on one thread. Enqueue appends to waiting_ under
 * mutex_ and wakes Run. Run pops the front mail and marks sending_ under the lock, then sends
 * outside it, so Enqueue and Idle never wait on a slow server. Stop sets stopping_, drops waiting
 * mail, wakes the thread, fires cancel_ and joins. report_ passes failure texts to onFailure_ only
 * while stopping_ is false.
 */
#include "alerts/alert_mail_worker.h"

#include <utility>

namespace orvalis {

// A send that fails because we stopped it is no news to the user, so nothing is forwarded once
// a stop was requested.
AlertMailWorker::AlertMailWorker(FailureHandler onFailure)
    : onFailure_(std::move(onFailure)),
      report_([this](const std::string& text) {
          // stopping_ is atomic, so this callback can read it on the worker thread without taking
          // mutex_.
          if (!stopping_ && onFailure_) {
              onFailure_(text);
          }
      }),
      thread_([this] { Run(); }) {}

AlertMailWorker::~AlertMailWorker() { Stop(); }

void AlertMailWorker::Enqueue(std::string displayName, AppSettings settings, std::string downList,
                              std::string password) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        waiting_.push_back({std::move(displayName), std::move(settings), std::move(downList),
                            std::move(password)});
    }
    wake_.notify_one();
}

void AlertMailWorker::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    wake_.notify_one();
    // Fired after stopping_ is set, so a send it cuts short finds the flag true and reports
    // nothing.
    cancel_.Fire();
    // After the first join the thread is no longer joinable, so the destructor's Stop after an
    // explicit one returns without joining twice.
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool AlertMailWorker::Idle() const {
    std::lock_guard lock(mutex_);
    // sending_ covers the stretch where the queue is already empty but the last mail is still
    // going out.
    return waiting_.empty() && !sending_;
}

void AlertMailWorker::Run() {
    const WaitCancel::Scope scope(cancel_);
    for (;;) {
        Mail mail;
        {
            std::unique_lock lock(mutex_);
            sending_ = false;
            // The predicate guards against spurious wake-ups; stopping wins even with mail still
            // waiting.
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) {
                return;
            }
            mail = std::move(waiting_.front());
            waiting_.pop_front();
            sending_ = true;
        }
        // The result is not used here: failures arrive only through report_.
        SendDownAlert(report_, mail.displayName, mail.settings, mail.downList, mail.password);
    }
}

}  // namespace orvalis
