// The alert mail as the checker asks for it, through a real mail thread and a local mail server
// with a login over STARTTLS, as ordinary providers run them: the dispatch asks for the login's
// password, and without one says what is missing instead of letting the server refuse the login.
#include "alerts/qt/alert_mail_dispatch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "alerts/alert_mail_worker.h"
#include "alerts/password_store.h"
#include "engine/app_settings.h"
#include "engine/down_lists.h"
#include "support/fake_keyring.h"
#include "support/python_smtp_sink.h"
#include "support/qt/recording_messages.h"
#include "support/test_authority.h"

namespace orvalis {
namespace {

using namespace std::chrono_literals;

class AlertMailDispatchTest : public ::testing::Test {
   protected:
    AlertMailDispatchTest() {
        loopback = authority.Issue("loopback", "IP:127.0.0.1");
        // The server's authority stands in for the system's trust store, as it does for the
        // program.
        setenv("SSL_CERT_FILE", authority.CertificateFile().c_str(), 1);
    }

    ~AlertMailDispatchTest() override {
        mail.Stop();
        unsetenv("SSL_CERT_FILE");
    }

    // Starts the server with the login "monitor" / "pa ss" and points the settings at it; false
    // when no server could be started here.
    bool StartServer(std::string& why) {
        const auto started = sink.Launch(why, {"--starttls", loopback.certificateFile,
                                               loopback.keyFile, "--login", "monitor", "pa ss"});
        if (started != test::PythonSmtpSink::Start::Running) {
            return false;
        }
        settings.Update([this](AppSettings& s) {
            s.SendEmail = 1;
            s.SmtpServer = "127.0.0.1";
            s.SmtpPort = sink.Port();
            s.EmailAddress = "owner@example.test";
            s.SenderEmail = "monitor@example.test";
            s.SmtpSecurity = "STARTTLS";
            s.SmtpUser = "monitor";
        });
        return true;
    }

    std::unique_ptr<AlertMailDispatch> MakeDispatch() {
        return std::make_unique<AlertMailDispatch>(AlertMailPorts{
            .settings = settings,
            .downLists = downLists,
            .mail = mail,
            .messages = messages,
            .displayName = "Orvalis Pro",
            .passwords = &passwords,
        });
    }

    // Lets queued calls reach this thread.
    static void Settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    test::TestAuthority authority;
    test::TestAuthority::Issued loopback;
    test::PythonSmtpSink sink;
    SharedSettings settings;
    DownLists downLists;
    test::RecordingMessages messages;
    test::FakeKeyring keyring;
    MailPasswords passwords{keyring};
    std::vector<std::string> mailFailures;
    std::mutex failuresMutex;
    AlertMailWorker mail{[this](const std::string& text) {
        std::lock_guard lock(failuresMutex);
        mailFailures.push_back(text);
    }};
};

struct LoginCase {
    const char* name;
    bool keyringAnswers;
    bool inKeyring;
    bool typedThisRun;
    const char* missing;  // null: the mail must arrive
};

void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class AlertMailLoginTest : public AlertMailDispatchTest,
                           public ::testing::WithParamInterface<LoginCase> {};

TEST_P(AlertMailLoginTest, TheAlertMailLogsInWithThePasswordKeptForTheLogin) {
    const LoginCase& c = GetParam();
    std::string why;
    if (!StartServer(why)) {
        GTEST_SKIP() << why;
    }
    keyring.answers = c.keyringAnswers;
    if (c.inKeyring) {
        keyring.stored["monitor@127.0.0.1"] = "pa ss";
    }
    if (c.typedThisRun) {
        passwords.Write("monitor@127.0.0.1", "pa ss");
    }
    const auto dispatch = MakeDispatch();
    ASSERT_TRUE(downLists.AppendHost("shop.example.test"));
    ASSERT_TRUE(downLists.HandOff());

    dispatch->Send();
    Settle();
    keyring.Release();
    Settle();
    if (c.missing) {
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, std::string("Failed to send email\n\n") + c.missing);
        EXPECT_TRUE(sink.Message(1, 300ms).empty());
    } else {
        EXPECT_NE(sink.Message(1).find("shop.example.test"), std::string::npos);
        EXPECT_TRUE(messages.shown.empty());
    }
    mail.Stop();
    std::lock_guard lock(failuresMutex);
    EXPECT_TRUE(mailFailures.empty()) << mailFailures.front();
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, AlertMailLoginTest,
    ::testing::Values(LoginCase{"KeptInTheKeyring", true, true, false, nullptr},
                      LoginCase{"TypedThisRunWithoutKeyring", false, false, true, nullptr},
                      LoginCase{"NeverEntered", true, false, false, kMailPasswordMissing},
                      LoginCase{"NoKeyringSinceTheStart", false, false, false,
                                kMailPasswordLostWithKeyring}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

// The keyring may answer after the program has begun to end: the answer then sends nothing and
// shows nothing, whatever it is.
TEST_F(AlertMailDispatchTest, AKeyringAnswerAfterTheDispatchWentDoesNothing) {
    std::string why;
    if (!StartServer(why)) {
        GTEST_SKIP() << why;
    }
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored" : "not stored");
        if (stored) {
            keyring.stored["monitor@127.0.0.1"] = "pa ss";
        }
        auto dispatch = MakeDispatch();
        ASSERT_TRUE(downLists.AppendHost("shop.example.test"));
        ASSERT_TRUE(downLists.HandOff());
        dispatch->Send();
        dispatch.reset();
        keyring.Release();
        Settle();
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_TRUE(mail.Idle());
        keyring.stored.clear();
    }
    EXPECT_TRUE(sink.Message(1, 300ms).empty());
}

}  // namespace
}  // namespace orvalis
