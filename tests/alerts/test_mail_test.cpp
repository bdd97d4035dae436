#include "alerts/test_mail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "alerts/smtp_test_helpers.h"
#include "support/scripted_smtp_server.h"
#include "support/stalled_listener.h"

namespace orvalis {
namespace {

using std::chrono::steady_clock;
using test::PythonSmtpSink;
using test::ScriptedSmtpServer;
using test::SecureSmtpServer;
using test::SmtpAnswer;
using test::SmtpStep;
using test::StalledListener;

AppSettings MailSettings(int port, const std::string& security = "None",
                         const std::string& user = {}) {
    AppSettings settings;
    settings.SendEmail = 1;
    settings.SmtpServer = "127.0.0.1";
    settings.SmtpPort = port;
    settings.SmtpSecurity = security;
    settings.SmtpUser = user;
    settings.EmailAddress = "ops@example.test";
    settings.SenderEmail = "monitor@example.test";
    return settings;
}

struct Report {
    bool sent;
    std::string text;
    std::thread::id thread;
};

// What the sender reported, in order.
class Reports {
   public:
    TestMailSender::ReportHandler Handler() {
        return [this](bool sent, const std::string& text) {
            {
                std::lock_guard lock(mutex_);
                reports_.push_back({sent, text, std::this_thread::get_id()});
            }
            arrived_.notify_all();
        };
    }
    // All reports once there are `count`, or those there are after 40 s.
    std::vector<Report> WaitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(40), [&] { return reports_.size() >= count; });
        return reports_;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return reports_.size();
    }

   private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Report> reports_;
};

std::string SentText(int port) {
    return "The test mail went to ops@example.test through 127.0.0.1 port " + std::to_string(port) +
           ".";
}

// The servers with security take no mail without it and a login, so a mail that arrives went
// over the kind of connection the settings name, with the password handed to Start.
TEST_F(SecureSmtpServer, TheTestMailArrivesOrTheFailureIsReportedWordForWord) {
    struct Case {
        const char* name;
        const char* security;
        std::vector<std::string> options;
        const char* password;
        std::optional<std::string> failure;  // none: the mail must arrive
    };
    const std::vector<std::string> login = {"--login", "monitor", "pa ss:word"};
    auto with = [&](const char* mode) {
        std::vector<std::string> options = {mode, loopback_.certificateFile, loopback_.keyFile};
        options.insert(options.end(), login.begin(), login.end());
        return options;
    };
    const Case cases[] = {
        {"plain", "None", {}, "", std::nullopt},
        {"STARTTLS", "STARTTLS", with("--starttls"), "pa ss:word", std::nullopt},
        {"SSL/TLS", "SSL/TLS", with("--tls"), "pa ss:word", std::nullopt},
        {"wrong password", "STARTTLS", with("--starttls"), "wrong",
         "Failed to send email\n\nThe mail server refused the login\n\n535 5.7.8 Authentication "
         "credentials invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PythonSmtpSink sink;
        if (!Launch(sink, c.options)) {
            return;
        }
        Reports reports;
        TestMailSender sender(reports.Handler(), authority_.CertificateFile());
        const std::string user = c.options.empty() ? "" : "monitor";
        ASSERT_TRUE(
            sender.Start(MailSettings(sink.Port(), c.security, user), c.password, "Orvalis Pro"));

        const std::vector<Report> got = reports.WaitFor(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].sent, !c.failure);
        EXPECT_EQ(got[0].text, c.failure.value_or(SentText(sink.Port())));
        EXPECT_NE(got[0].thread, std::this_thread::get_id());
        EXPECT_FALSE(sender.Busy());
        if (c.failure) {
            EXPECT_EQ(sink.Message(1, std::chrono::milliseconds(100)), "");
            continue;
        }
        const std::string mail = sink.Message(1);
        EXPECT_EQ(sink.Envelope(1), "monitor@example.test\nops@example.test\n");
        EXPECT_NE(mail.find("\r\nSubject: Test mail from Orvalis Pro\r\n"), std::string::npos)
            << mail;
        EXPECT_NE(mail.find("\r\n\r\nThis is a test message from Orvalis Pro.\r\n"),
                  std::string::npos)
            << mail;
    }
}

// A server that never answers (each wait may last 30 s) must not keep the user waiting: Cancel
// closes the connection at once, the cancelled send never reports, and the sender is free for
// the next one straight away. Destroying the sender mid-send is as quick.
TEST(TestMailSender, CancelEndsASilentExchangeAtOnceAndOnlyTheNextSendReports) {
    ScriptedSmtpServer answering;
    ScriptedSmtpServer mute;  // accepts, then never says a word
    mute.Answer(SmtpStep::Greeting, SmtpAnswer::Silent());
    StalledListener stalled;  // never even accepts
    struct Case {
        const char* name;
        int port;
        ScriptedSmtpServer* server;  // to see the connection end; null when it never began
    };
    const Case cases[] = {
        {"silent after connecting", mute.Port(), &mute},
        {"never connecting", stalled.Port(), nullptr},
    };
    int sessions = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;
        auto sender = std::make_unique<TestMailSender>(reports.Handler());
        ASSERT_TRUE(sender->Start(MailSettings(c.port), "", "Orvalis Pro"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(sender->Busy());
        EXPECT_FALSE(sender->Start(MailSettings(answering.Port()), "", "Orvalis Pro"))
            << "a second send was started while one was under way";

        const auto cancelStart = steady_clock::now();
        sender->Cancel();
        // At once: a generous bound, still far below the 30 s a silent server may take.
        EXPECT_LT(steady_clock::now() - cancelStart, std::chrono::seconds(5));
        EXPECT_FALSE(sender->Busy());
        if (c.server) {
            EXPECT_TRUE(c.server->WaitForSessionsEnded(++sessions, std::chrono::seconds(1)))
                << "the connection was left open";
        }

        ASSERT_TRUE(sender->Start(MailSettings(answering.Port()), "", "Orvalis Pro"));
        const std::vector<Report> got = reports.WaitFor(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(got[0].sent) << got[0].text;
        EXPECT_EQ(got[0].text, SentText(answering.Port()));

        ASSERT_TRUE(sender->Start(MailSettings(c.port), "", "Orvalis Pro"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto destroyStart = steady_clock::now();
        sender.reset();
        EXPECT_LT(steady_clock::now() - destroyStart, std::chrono::seconds(5));
        if (c.server) {
            EXPECT_TRUE(c.server->WaitForSessionsEnded(++sessions, std::chrono::seconds(1)));
        }
        EXPECT_EQ(reports.Count(), 1u) << "a cancelled send reported";
    }
}

}  // namespace
}  // namespace orvalis
