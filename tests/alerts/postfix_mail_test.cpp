// The alert and test mails through a real, strict mail server: Postfix with strict envelopes and
// no bare line feeds, Dovecot's login, STARTTLS and TLS, delivering to mailbox folders. Every
// delivered mail is read back with Python's email package.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "alerts/alert_mail.h"
#include "alerts/test_mail.h"
#include "support/postfix_server.h"
#include "support/recording_problems.h"

namespace orvalis {
namespace {

using test::ParsedMail;
using test::PostfixServer;
using test::RecordingProblems;

constexpr const char* kSender = "\"Site Monitor, Night Shift\" <monitor@example.test>";
constexpr const char* kReceivers =
    "\"Owner, Site\" <owner@example.test>;J\xC3\xBCrgen M\xC3\xBCller <jm@example.test>;"
    "ops@example.test";
const std::vector<std::string> kUsers = {"owner", "jm", "ops"};

class PostfixMail : public testing::Test {
   protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<PostfixServer>();
        switch (server_->Launch(why_)) {
            case PostfixServer::Start::Running:
                return;
            case PostfixServer::Start::Missing:
                missing_ = true;
                break;
            case PostfixServer::Start::Failed:
                break;
        }
        server_.reset();
    }

    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        if (missing_) {
            GTEST_SKIP() << "no real mail server here: " << why_;
        }
        ASSERT_TRUE(server_) << why_;
        server_->ClearMailboxes();
    }

    // The server as a user would set it up: on `port`, with `security`, logging in over TLS.
    static MailServer Server(int port, MailSecurity security) {
        MailServer server;
        server.host = "127.0.0.1";
        server.port = port;
        server.security = security;
        if (security != MailSecurity::None) {
            server.user = PostfixServer::kUser;
            server.password = PostfixServer::kPassword;
        }
        server.extraCaFile = server_->AuthorityFile();
        return server;
    }

    // The envelope Postfix logged for the mail with `messageId`, sorted: "from=<...>" and one
    // "to=<...>" for each delivery.
    static std::vector<std::string> LoggedEnvelope(const std::string& messageId) {
        const std::string log = server_->Log();
        std::smatch queued;
        if (!std::regex_search(
                log, queued,
                std::regex("cleanup\\[\\d+\\]: ([0-9A-F]+): message-id=" + messageId))) {
            return {};
        }
        std::vector<std::string> envelope;
        const std::regex entry(queued[1].str() + ": ((from|to)=<[^>]*>)(.*status=sent)?");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), entry);
             it != std::sregex_iterator(); ++it) {
            if ((*it)[2] == "from" || (*it)[3].matched) {
                envelope.push_back((*it)[1]);
            }
        }
        std::sort(envelope.begin(), envelope.end());
        return envelope;
    }

    // LoggedEnvelope once it names the sender and `deliveries` receivers, or after a while.
    static std::vector<std::string> LoggedEnvelope(const std::string& messageId,
                                                   std::size_t deliveries) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<std::string> envelope = LoggedEnvelope(messageId);
        while (envelope.size() < deliveries + 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            envelope = LoggedEnvelope(messageId);
        }
        return envelope;
    }

    static inline std::unique_ptr<PostfixServer> server_;
    static inline std::string why_;
    static inline bool missing_ = false;
};

// Each kind of connection, with the alert mail and the test mail: both reach every receiver with
// the names as typed, a header Python reads without a single defect, the 8-bit text as the
// server allows it, and the envelope addresses alone.
TEST_F(PostfixMail, EveryMailArrivesWithNamesAccentsAndAFaultlessHeader) {
    const std::string downList =
        "b\xC3\xBC"
        "cher.test\n\nwww.alpha.test";
    const std::string displayName = "Orvalis Pr\xC3\xB6";
    struct Case {
        const char* name;
        int port;
        MailSecurity security;
        bool testMail;
        const char* transferEncoding;  // 8bit only where the server offered 8BITMIME
        const char* mailFrom;          // the command as Postfix received it
    };
    const Case cases[] = {
        {"alert mail, plain, HELO", server_->PlainPort(), MailSecurity::None, false,
         "quoted-printable", "MAIL FROM:<monitor@example.test>\n"},
        {"alert mail, STARTTLS and login", server_->StartTlsPort(), MailSecurity::StartTls, false,
         "8bit", "MAIL FROM:<monitor@example.test> BODY=8BITMIME\n"},
        {"test mail, TLS and login, no 8BITMIME", server_->TlsPort(), MailSecurity::Tls, true,
         "quoted-printable", "MAIL FROM:<monitor@example.test>\n"},
        {"test mail, STARTTLS and login", server_->StartTlsPort(), MailSecurity::StartTls, true,
         "8bit", "MAIL FROM:<monitor@example.test> BODY=8BITMIME\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_->ClearMailboxes();
        const std::size_t logStart = server_->Log().size();
        const MailServer mailServer = Server(c.port, c.security);
        std::string subject = kAlertMailSubject;
        std::string body = AlertMailBody(displayName, downList);
        if (c.testMail) {
            subject = TestMailSubject(displayName);
            body = TestMailBody(displayName);
            AppSettings settings;
            settings.SendEmail = 1;
            settings.SmtpServer = mailServer.host;
            settings.SmtpPort = mailServer.port;
            settings.SmtpSecurity = c.security == MailSecurity::Tls ? "SSL/TLS" : "STARTTLS";
            settings.SmtpUser = mailServer.user;
            settings.EmailAddress = kReceivers;
            settings.SenderEmail = kSender;
            std::promise<std::pair<bool, std::string>> report;
            TestMailSender sender(
                [&report](bool sent, const std::string& text) {
                    report.set_value({sent, text});
                },
                mailServer.extraCaFile);
            ASSERT_TRUE(sender.Start(settings, mailServer.password, displayName));
            auto outcome = report.get_future();
            ASSERT_EQ(outcome.wait_for(std::chrono::seconds(60)), std::future_status::ready);
            const auto [sent, text] = outcome.get();
            ASSERT_TRUE(sent) << text;
        } else {
            RecordingProblems messages;
            ASSERT_TRUE(SendAlertMail(messages, mailServer, kReceivers, kSender, subject, body))
                << (messages.shown.empty() ? "" : messages.shown[0].text);
        }

        for (const std::string& user : kUsers) {
            SCOPED_TRACE(user);
            const std::vector<std::string> delivered = server_->Delivered(user, 1);
            ASSERT_EQ(delivered.size(), 1u);
            const ParsedMail mail = test::ParseMail(delivered[0]);
            EXPECT_EQ(mail.defects, 0) << testing::PrintToString(mail.lines);
            EXPECT_EQ(mail.Value("header Return-Path:"), "<monitor@example.test>");
            EXPECT_EQ(mail.Value("header Delivered-To:"), user + "@example.test");
            EXPECT_EQ(mail.Value("from-name"), "Site Monitor, Night Shift");
            EXPECT_EQ(mail.Value("from-address"), "monitor@example.test");
            EXPECT_EQ(mail.Values("to-name"),
                      (std::vector<std::string>{"Owner, Site", "J\xC3\xBCrgen M\xC3\xBCller", ""}));
            EXPECT_EQ(mail.Values("to-address"),
                      (std::vector<std::string>{"owner@example.test", "jm@example.test",
                                                "ops@example.test"}));
            EXPECT_EQ(mail.Value("header Subject:"), subject);
            EXPECT_TRUE(std::regex_match(mail.Value("header Message-ID:"),
                                         std::regex("<[0-9a-f]{32}@example\\.test>")))
                << mail.Value("header Message-ID:");
            EXPECT_EQ(mail.Value("header Auto-Submitted:"), "auto-generated");
            EXPECT_EQ(mail.Value("header MIME-Version:"), "1.0");
            EXPECT_EQ(mail.Value("type"), "text/plain");
            EXPECT_EQ(mail.Value("charset"), "utf-8");
            EXPECT_EQ(mail.Value("header Content-Transfer-Encoding:"), c.transferEncoding);
            // The body as the client sends it: one more line end after the last one.
            std::string escaped;
            for (char ch : body + "\n") {
                escaped += ch == '\n' ? std::string("\\n") : std::string(1, ch);
            }
            EXPECT_EQ(mail.Value("body"), escaped);
            EXPECT_EQ(
                LoggedEnvelope(mail.Value("header Message-ID:"), kUsers.size()),
                (std::vector<std::string>{"from=<monitor@example.test>", "to=<jm@example.test>",
                                          "to=<ops@example.test>", "to=<owner@example.test>"}));
        }
        EXPECT_TRUE(
            server_->WaitForLog("< localhost[127.0.0.1]: " + std::string(c.mailFrom), logStart))
            << server_->Log().substr(logStart);
    }
}

// A receiver the server does not know: the message names the server's own reason, not only
// that the data step failed.
TEST_F(PostfixMail, ARefusedReceiverShowsTheServersReason) {
    RecordingProblems messages;
    EXPECT_FALSE(SendAlertMail(messages, Server(server_->StartTlsPort(), MailSecurity::StartTls),
                               "Nobody <nobody@example.test>", kSender, kAlertMailSubject,
                               AlertMailBody("Orvalis Pro", "www.alpha.test")));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "Failed to send email\n\n"
              "554:SMTP server not ready for data\n"
              "554 5.5.1 Error: no valid recipients\n"
              "550 5.1.1 <nobody@example.test>: Recipient address rejected: User unknown in "
              "virtual mailbox table");
}

// The server is as strict as the tests above need it: a command ending in a bare line feed is
// refused, so mails it took went out with CRLF line ends throughout.
TEST_F(PostfixMail, TheServerRefusesBareLineFeeds) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    timeval bound{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server_->PlainPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto readReply = [fd] {
        std::string reply;
        char c;
        while (recv(fd, &c, 1, 0) == 1 && c != '\n') {
            reply += c;
        }
        return reply;
    };
    EXPECT_EQ(readReply().substr(0, 3), "220");
    const std::string helo = "HELO tester.local\n";
    send(fd, helo.data(), helo.size(), MSG_NOSIGNAL);
    EXPECT_EQ(readReply().substr(0, 1), "5");
    close(fd);
}

}  // namespace
}  // namespace orvalis
