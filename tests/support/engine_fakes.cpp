/*
 * Implements the engine test fakes. A shared Journal records what the tray, window, clock and
 * network were asked to do, as strings in order. FakeClock and ScriptedNetwork guard their state
 * with a mutex and use a condition variable, so a test thread can block until a worker reaches a
 * gated sleep or a hanging call, and then release it or stop it.
 */
#include "support/engine_fakes.h"

#include <chrono>

namespace orvalis::test {

namespace {
// How long a test waits for another thread to reach a point before it gives up and fails; only a
// broken build ever gets near it.
constexpr auto kDeadlockGuard = std::chrono::seconds(30);
}  // namespace

void Journal::Add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<std::string> Journal::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

// rfind at position 0 only matches at the start, so this is a prefix test.
std::vector<std::string> Journal::With(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const std::string& entry : entries_) {
        if (entry.rfind(prefix, 0) == 0) {
            found.push_back(entry);
        }
    }
    return found;
}

void Journal::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

void RecordingTrayView::AddIcon() { journal_.Add("add"); }
void RecordingTrayView::RemoveIcon() { journal_.Add("remove"); }
void RecordingTrayView::SetPicture(int iconResource) {
    journal_.Add("picture " + std::to_string(iconResource));
}
void RecordingTrayView::ShowBalloon(const std::string& heading, const std::string& detail,
                                    int timeoutSeconds, bool error) {
    journal_.Add("balloon " + heading + "|" + detail + "|" + std::to_string(timeoutSeconds) +
                 (error ? "|error" : "|info"));
}

void RecordingTrayView::WithdrawBalloon(const std::string& detail) {
    journal_.Add("withdraw " + detail);
}
void RecordingTrayView::WithdrawAllBalloons() { journal_.Add("withdraw all"); }

// Returns "?" for a value outside the named events.
std::string EventName(TrayEvent event) {
    switch (event) {
        case TrayEvent::Spare:
            return "Spare";
        case TrayEvent::DownFlash:
            return "DownFlash";
        case TrayEvent::Stop:
            return "Stop";
        case TrayEvent::ChangedFlash:
            return "ChangedFlash";
        case TrayEvent::Steady:
            return "Steady";
    }
    return "?";
}

// onCall runs before the entry is recorded, and the popup always reports success.
bool RecordingAlertTray::ShowAlertPopup(const std::string& headline, const std::string& text,
                                        int timeoutSeconds, bool error) {
    if (onCall) {
        onCall();
    }
    journal_.Add("popup " + headline + "|" + text + "|" + std::to_string(timeoutSeconds) +
                 (error ? "|error" : "|info"));
    return true;
}

void RecordingAlertTray::WithdrawAlertPopup(const std::string& text) {
    if (onCall) {
        onCall();
    }
    journal_.Add("withdraw " + text);
}

void RecordingAlertTray::SignalEvent(TrayEvent event) {
    if (onCall) {
        onCall();
    }
    journal_.Add("event " + EventName(event));
}

void RecordingAlertTray::WarnCertificate(const std::string& address, int daysLeft) {
    if (onCall) {
        onCall();
    }
    journal_.Add("certificate " + address + "|" + std::to_string(daysLeft));
}

void FakeWindow::RequestAlertMail() { journal_.Add("timer " + std::to_string(kAlertMailTimerId)); }

// Records the sleep and moves time forward under the lock. It copies the hook to run it after the
// lock is released, so a hook that calls back into the clock does not deadlock on the
// non-recursive mutex.
bool FakeClock::Sleep(int milliseconds, const StopSignal& stop) {
    std::function<void(int)> hook;
    bool gated = false;
    {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(milliseconds);
        elapsedMs_ += milliseconds;
        hook = hook_;
        // gatedEntered_ counts entries since the last Reset, and WaitForGatedSleeps compares
        // against that running total.
        if (gated_.count(milliseconds)) {
            gated = true;
            ++gatedEntered_;
        }
    }
    if (journal_) {
        journal_->Add("sleep " + std::to_string(milliseconds));
    }
    if (gated) {
        changed_.notify_all();
        // Each permit lets exactly one gated sleep go on. Between checks the sleep waits 5 ms on
        // the stop signal, so a stop also ends it.
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (permits_ > 0) {
                    --permits_;
                    break;
                }
            }
            if (stop.WaitFor(std::chrono::milliseconds(5))) {
                break;
            }
        }
    }
    if (hook) {
        hook(milliseconds);
    }
    // Returns false when stopped, even if a permit ended the wait.
    return !stop.IsSet();
}

std::time_t FakeClock::Now() {
    std::lock_guard lock(mutex_);
    // Only whole seconds count; for example, 2500 ms slept gives start + 2.
    return start_ + static_cast<std::time_t>(elapsedMs_ / 1000);
}

void FakeClock::Gate(int milliseconds) {
    std::lock_guard lock(mutex_);
    gated_.insert(milliseconds);
}

void FakeClock::Release(int count) {
    std::lock_guard lock(mutex_);
    permits_ += count;
}

bool FakeClock::WaitForGatedSleeps(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadlockGuard, [&] { return gatedEntered_ >= count; });
}

void FakeClock::OnSleep(std::function<void(int)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void FakeClock::Reset() {
    std::lock_guard lock(mutex_);
    sleeps_.clear();
    elapsedMs_ = 0;
    gated_.clear();
    permits_ = 0;
    gatedEntered_ = 0;
    hook_ = nullptr;
}

std::vector<int> FakeClock::Sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

long long FakeClock::Elapsed() const {
    std::lock_guard lock(mutex_);
    return elapsedMs_;
}

// Replaces any earlier script for the address and restarts its call count at zero.
void ScriptedNetwork::Probe(const std::string& address, std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    probes_[address] = std::move(answers);
    probeCalls_[address] = 0;
}

void ScriptedNetwork::Reach(const std::string& text, std::vector<bool> answers) {
    std::lock_guard lock(mutex_);
    reaches_[text] = std::move(answers);
    reachCalls_[text] = 0;
}

void ScriptedNetwork::Reset() {
    std::lock_guard lock(mutex_);
    hanging_ = false;
    probes_.clear();
    probeCalls_.clear();
    reaches_.clear();
    reachCalls_.clear();
    hangs_.clear();
    reachHangs_.clear();
    connected_ = true;
}

void ScriptedNetwork::Hang(const std::string& address) {
    std::lock_guard lock(mutex_);
    hangs_.insert(address);
}

void ScriptedNetwork::HangReach(const std::string& text) {
    std::lock_guard lock(mutex_);
    reachHangs_.insert(text);
}

bool ScriptedNetwork::WaitForHang() {
    std::unique_lock lock(mutex_);
    return hung_.wait_for(lock, kDeadlockGuard, [this] { return hanging_; });
}

// Sets hanging_ and notifies before it starts waiting, so WaitForHang wakes as soon as the call is
// stuck. hanging_ stays true until Reset.
void ScriptedNetwork::HangUntilStopped(const ProbeContext& context) {
    {
        std::lock_guard lock(mutex_);
        hanging_ = true;
    }
    hung_.notify_all();
    // Waits in 5 ms steps until the probe's stop signal is set.
    while (!context.stop->WaitFor(std::chrono::milliseconds(5))) {
    }
}

ProbeResult ScriptedNetwork::DoProbe(const std::string& address, FingerprintWords& words,
                                     const ProbeContext& context) {
    if (journal_) {
        journal_->Add("probe " + address);
    }
    // An address with no script, or an empty one, fails with an empty reason.
    Answer answer{ProbeFailed};
    bool hang = false;
    {
        std::lock_guard lock(mutex_);
        hang = hangs_.count(address) != 0;
        auto found = probes_.find(address);
        if (!hang && found != probes_.end() && !found->second.empty()) {
            std::size_t& calls = probeCalls_[address];
            // The index is capped at the last answer. With two answers, calls 0, 1 and 2 give
            // answers 0, 1 and 1.
            answer = found->second[std::min(calls, found->second.size() - 1)];
            ++calls;
        }
    }
    if (hang) {
        HangUntilStopped(context);
        return ProbeFailed;
    }
    if (context.measures != nullptr) {
        *context.measures = answer.measures;
    }
    // Words are given back only on success, and the failure reason only on failure.
    if (answer.result != ProbeFailed) {
        words = answer.words;
    } else if (context.failure != nullptr) {
        *context.failure = answer.failure;
    }
    return answer.result;
}

bool ScriptedNetwork::DoReach(const std::string& text, const ProbeContext& context) {
    if (journal_) {
        journal_->Add("reach " + text);
    }
    bool hang = false;
    // A text with no script, or an empty one, counts as unreachable.
    bool answer = false;
    {
        std::lock_guard lock(mutex_);
        hang = reachHangs_.count(text) != 0;
        auto found = reaches_.find(text);
        if (!hang && found != reaches_.end() && !found->second.empty()) {
            std::size_t& calls = reachCalls_[text];
            answer = found->second[std::min(calls, found->second.size() - 1)];
            ++calls;
        }
    }
    if (hang) {
        HangUntilStopped(context);
        return false;
    }
    return answer;
}

// Each operation captures `this`, so the network must outlive the returned CheckerNetwork.
CheckerNetwork ScriptedNetwork::Network() {
    return CheckerNetwork{
        .probePage = [this](
                         const std::string& address, FingerprintWords& words,
                         const ProbeContext& context) { return DoProbe(address, words, context); },
        .isReachable = [this](const std::string& text,
                              const ProbeContext& context) { return DoReach(text, context); },
        .isConnected = [this] { return connected_.load(); },
    };
}

}  // namespace orvalis::test
