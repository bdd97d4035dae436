#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/app_settings.h"

namespace orvalis {

/// The subject of the test mail sent by `displayName`.
std::string TestMailSubject(const std::string& displayName);

/// The body of the test mail sent by `displayName`.
std::string TestMailBody(const std::string& displayName);

/// Sends one test mail with the mail settings the user is still editing, on a thread of its own
/// so the screen stays responsive, and reports once how it went. The mail goes out exactly as the
/// down-alert mail would, so what works here works for the alert.
class TestMailSender {
   public:
    /// Receives the outcome: whether the mail went out, and a text for the user saying where it
    /// went or why it did not. Called on the sending thread; it may call back into the sender.
    using ReportHandler = std::function<void(bool sent, const std::string& text)>;

    /// An idle sender reporting to `onReport`; a server's certificate may also chain to the
    /// authorities in the PEM file `extraCaFile` (when not empty).
    explicit TestMailSender(ReportHandler onReport, std::string extraCaFile = {});
    /// Cancels as Cancel does and returns once every sending thread has ended.
    ~TestMailSender();
    TestMailSender(const TestMailSender&) = delete;
    TestMailSender& operator=(const TestMailSender&) = delete;

    /// Starts sending the test mail from the sender to the receivers of `settings`, through its
    /// server, port and security, logging in as its user with `password`; returns at once. False,
    /// and nothing sent, while another test mail is under way or when no thread can be started.
    bool Start(AppSettings settings, std::string password, std::string displayName);
    /// Ends the exchange under way at once (its connection is closed, nothing more is sent); no
    /// report comes for it once this returns. Does nothing while idle.
    void Cancel();
    /// True from a successful Start until its report is made or it is cancelled.
    bool Busy() const;

   private:
    struct Job;

    void Run(Job& job, const AppSettings& settings, std::string password,
             const std::string& displayName);
    void Report(Job& job, bool sent, const std::string& text);
    void JoinEnded();

    const ReportHandler onReport_;
    const std::string extraCaFile_;
    // Held while a report is made, so Cancel cannot return while one is under way; recursive so
    // the report handler may cancel what it started.
    std::recursive_mutex reportMutex_;
    mutable std::mutex mutex_;  // guards what follows
    Job* current_ = nullptr;    // the send whose report is awaited
    // Every thread not yet joined: the current one, cancelled ones still unwinding (a name
    // look-up cannot be cut short) and ended ones.
    std::vector<std::unique_ptr<Job>> jobs_;
};

}  // namespace orvalis
