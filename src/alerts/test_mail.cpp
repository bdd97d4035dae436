/*
 * Runs each test mail on a thread of its own, owned by a Job kept in jobs_ until the thread has
 * ended and been joined. current_ names the one Job whose outcome is still wanted. Cancel fires
 * that Job's cancel signal and clears current_, so a late Report finds another Job or none and
 * stays silent. reportMutex_ is held while the handler runs, so Cancel waits for a report under
 * way.
 */
#include "alerts/test_mail.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "alerts/alert_mail.h"
#include "alerts/problem_report.h"
#include "platform/thread_start.h"
#include "platform/wait_cancel.h"

namespace orvalis {

std::string TestMailSubject(const std::string& displayName) {
    return "Test mail from " + displayName;
}

std::string TestMailBody(const std::string& displayName) {
    return "This is a test message from " + displayName +
           ".\n\n"
           "Your mail settings work: when a web server you monitor is down, the alert mail will "
           "arrive the same way as this one.\n";
}

// One send: its cancel signal, its thread, and a flag handed to StartThread that JoinEnded reads
// to find threads it can join.
struct TestMailSender::Job {
    WaitCancel cancel;
    std::thread thread;
    std::atomic<bool> ended{false};
};

TestMailSender::TestMailSender(ReportHandler onReport, std::string extraCaFile)
    : onReport_(std::move(onReport)), extraCaFile_(std::move(extraCaFile)) {}

TestMailSender::~TestMailSender() {
    Cancel();
    // Threads are joined outside mutex_ because a thread still in Report takes mutex_ and must be
    // able to finish.
    std::vector<std::unique_ptr<Job>> jobs;
    {
        std::lock_guard lock(mutex_);
        jobs.swap(jobs_);
    }
    for (const auto& job : jobs) {
        if (job->thread.joinable()) {
            job->thread.join();
        }
    }
}

bool TestMailSender::Start(AppSettings settings, std::string password, std::string displayName) {
    std::lock_guard lock(mutex_);
    // A cancelled send still unwinding does not block a new Start, because Cancel already cleared
    // current_.
    if (current_) {
        return false;
    }
    // Earlier sends whose threads have ended are joined and dropped here, so jobs_ does not grow
    // with each test.
    JoinEnded();
    std::unique_ptr<Job> job;
    try {
        job = std::make_unique<Job>();
    } catch (const std::system_error&) {
        return false;
    }
    // The lambda keeps this reference, which stays valid after job moves into jobs_ because the
    // Job itself stays on the heap.
    Job& started = *job;
    // The thread cannot report before current_ is set: reporting takes mutex_, held here.
    if (!StartThread(started.thread, started.ended,
                     [this, &started, settings = std::move(settings),
                      password = std::move(password), displayName = std::move(displayName)] {
                         Run(started, settings, password, displayName);
                     })) {
        // Without a thread the Job is destroyed here and nothing is recorded.
        return false;
    }
    jobs_.push_back(std::move(job));
    current_ = &started;
    return true;
}

void TestMailSender::Cancel() {
    std::lock_guard report(reportMutex_);
    std::lock_guard lock(mutex_);
    if (!current_) {
        return;
    }
    // The thread may keep running until it unwinds, but with current_ cleared its Report does
    // nothing.
    current_->cancel.Fire();
    current_ = nullptr;
}

bool TestMailSender::Busy() const {
    std::lock_guard lock(mutex_);
    return current_ != nullptr;
}

// The failure comes worded as the alert mail would show it ("Failed to send email" and the
// client's reason), so the user meets the same text here as later in an alert.
void TestMailSender::Run(Job& job, const AppSettings& settings, std::string password,
                         const std::string& displayName) {
    const WaitCancel::Scope scope(job.cancel);
    std::string failure;
    // Each text the alert code reports overwrites the last, so the final one becomes the failure
    // shown.
    const ProblemReport report = [&failure](const std::string& text) { failure = text; };
    MailServer server = MailServerFromSettings(settings, std::move(password));
    server.extraCaFile = extraCaFile_;
    const bool sent = SendAlertMail(report, server, settings.EmailAddress, settings.SenderEmail,
                                    TestMailSubject(displayName), TestMailBody(displayName));
    Report(job, sent,
           sent ? "The test mail went to " + settings.EmailAddress + " through " +
                      settings.SmtpServer + " port " + std::to_string(settings.SmtpPort) + "."
                : failure);
}

void TestMailSender::Report(Job& job, bool sent, const std::string& text) {
    // reportMutex_ before mutex_, the same order Cancel uses, so the two cannot deadlock.
    std::lock_guard report(reportMutex_);
    {
        std::lock_guard lock(mutex_);
        if (current_ != &job) {
            return;
        }
        // Cleared before the handler runs, so the handler may start a new test at once.
        current_ = nullptr;
    }
    if (onReport_) {
        onReport_(sent, text);
    }
}

// Called with mutex_ held; an ended thread no longer needs it.
void TestMailSender::JoinEnded() {
    // Threads not yet ended stay in jobs_ for a later call or the destructor.
    for (auto job = jobs_.begin(); job != jobs_.end();) {
        if ((*job)->ended) {
            if ((*job)->thread.joinable()) {
                (*job)->thread.join();
            }
            job = jobs_.erase(job);
        } else {
            ++job;
        }
    }
}

}  // namespace orvalis
