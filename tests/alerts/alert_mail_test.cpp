/*
 * Tests the alert mail. One test checks the body built from the program name and the host list.
 * Other tests run SendDownAlert and SendAlertMail against a scripted SMTP server that records each
 * command and the DATA, so they can check the envelope, the headers, the failure texts shown
 * through RecordingProblems, and when QUIT is sent. The last two tests send to real servers, one
 * plain and one using STARTTLS with a login, and read back the envelope and the delivered message.
 * Each test starts its own server and points the settings' port at it.
 */
#include "alerts/alert_mail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "alerts/smtp_test_helpers.h"
#include "support/recording_problems.h"
#include "support/scripted_smtp_server.h"

namespace orvalis {
namespace {

using test::PythonSmtpSink;
using test::RealSmtpServer;
using test::RecordingProblems;
using test::ScriptedSmtpServer;
using test::SecureSmtpServer;
using test::SmtpAnswer;
using test::SmtpStep;
using Commands = std::vector<std::string>;

// Mail is on and goes to the local host. There are two receivers, separated by a semicolon, and
// only the first has a display name. Each test sets the port itself before sending.
AppSettings MailSettings() {
    AppSettings settings;
    settings.SendEmail = 1;
    settings.SmtpServer = "127.0.0.1";
    settings.EmailAddress = "Ops <ops@example.test>;admin@example.test";
    settings.SenderEmail = "monitor@example.test";
    return settings;
}

TEST(AlertMail, BodyNamesTheProgramAndUsesTheHeadingForTheNumberOfHosts) {
    // With one host the body uses the singular heading. Hosts separated by an empty line get the
    // plural heading. The host text is copied into the body as given, followed by one empty line.
    EXPECT_EQ(AlertMailBody("Site Watch", "www.alpha.test"),
              "This is an automated message from Site Watch\n\n"
              "The following web server is down\n\n"
              "www.alpha.test\n\n");
    EXPECT_EQ(AlertMailBody("Site Watch", "www.alpha.test\n\nwww.beta.test"),
              "This is an automated message from Site Watch\n\n"
              "The following web servers are down\n\n"
              "www.alpha.test\n\nwww.beta.test\n\n");
}

TEST(AlertMail, GoesOutWithoutAnyMessage) {
    ScriptedSmtpServer server;
    RecordingProblems messages;
    AppSettings settings = MailSettings();
    settings.SmtpPort = server.Port();
    // Two hosts separated by an empty line, so the mail must carry the plural heading. A
    // successful send shows nothing.
    EXPECT_TRUE(SendDownAlert(messages, "Site Watch", settings, "www.alpha.test\n\nwww.beta.test"));
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_TRUE(server.WaitForSessionsEnded(1));
    const Commands commands = server.Commands();
    // One session with six commands: MAIL FROM at 1, one RCPT TO per receiver at 2 and 3, and QUIT
    // last at 5. The entries at 0 and 4 are not checked here.
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_EQ(commands[1], "MAIL FROM:<monitor@example.test>");
    EXPECT_EQ(commands[2], "RCPT TO:<ops@example.test>");
    EXPECT_EQ(commands[3], "RCPT TO:<admin@example.test>");
    EXPECT_EQ(commands[5], "QUIT");
    const std::string data = server.Data();
    EXPECT_NE(data.find("\r\nSubject: Your Web Server Is Down\r\n"), std::string::npos);
    // The To header keeps the first receiver's display name and joins the receivers with commas.
    // The envelope above carries only the bare addresses.
    EXPECT_NE(data.find("\r\nTo: Ops <ops@example.test>,<admin@example.test>\r\n"),
              std::string::npos);
    // The body is built with LF line ends but reaches the server with CR LF. The empty line before
    // it marks the end of the header.
    EXPECT_NE(data.find("\r\n\r\nThis is an automated message from Site Watch\r\n\r\n"
                        "The following web servers are down\r\n\r\n"
                        "www.alpha.test\r\n\r\nwww.beta.test\r\n\r\n"),
              std::string::npos);
}

// A list read only up to a faulty entry would mail some receivers and leave out the others
// unseen; such a list mails nobody and says which entry is at fault.
TEST(AlertMail, AMalformedReceiverListMailsNobodyAndNamesTheEntry) {
    struct Case {
        const char* receivers;
        const char* shown;
    };
    const Case cases[] = {
        {"ops@example.test;Bob >bob@example.test<;admin@example.test",
         "Failed to send email\n\nThe receiver \"Bob >bob@example.test<\" is not a mail address "
         "this program can use.\n\nWrite it as name@example.com or as Name <name@example.com>."},
        {"ops@example.test;Owner, Site <owner@example.test> (home)",
         "Failed to send email\n\nThe receiver \"Owner, Site <owner@example.test> (home)\" is not "
         "a mail address this program can use.\n\nWrite it as name@example.com or as Name "
         "<name@example.com>."},
        {"ops@example.test;bob at example.test",
         "Failed to send email\n\nThe receiver \"bob at example.test\" is not a mail address "
         "this program can use.\n\nWrite it as name@example.com or as Name <name@example.com>."},
    };
    // Each case gets a fresh server and fresh settings, so commands recorded in one case cannot
    // count for another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.receivers);
        ScriptedSmtpServer server;
        RecordingProblems messages;
        AppSettings settings = MailSettings();
        settings.EmailAddress = c.receivers;
        settings.SmtpPort = server.Port();
        // A valid address comes first in every case. A sender that mailed the entries before the
        // bad one would leave a RCPT TO in the recorded commands.
        EXPECT_FALSE(SendDownAlert(messages, "Site Watch", settings, "www.alpha.test"));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, c.shown);
        // Only the greeting and QUIT may appear, so no MAIL FROM or RCPT TO reached the server.
        // The loop also passes when no connection was opened at all.
        for (const std::string& command : server.Commands()) {
            EXPECT_TRUE(command.starts_with("HELO") || command == "QUIT") << command;
        }
    }
}

TEST(AlertMail, ARefusedConnectionIsReportedWithTheClientsText) {
    RecordingProblems messages;
    AppSettings settings = MailSettings();
    // Nothing answers on this port. The text shown names the server setting rather than the port,
    // and the send returns false.
    settings.SmtpPort = test::ClosedPort();
    EXPECT_FALSE(SendDownAlert(messages, "Site Watch", settings, "www.alpha.test"));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "Failed to send email\n\nUnable to connect to mail server\n\nPlease check that your "
              "SMTP server name is correct");
}

TEST(AlertMail, AFailedSendSaysQuitOnlyAfterTheMessageWasClosed) {
    ScriptedSmtpServer server;
    // The server takes every command but rejects the message once the DATA is ended. Its reply
    // line is quoted in the failure text.
    server.Answer(SmtpStep::EndOfData, SmtpAnswer::Reply("554 message rejected\r\n"));
    RecordingProblems messages;
    Commands commandsWhileShown;
    // Records the commands at the moment the failure is shown. This tells whether QUIT went out
    // before or after the report.
    messages.onShow = [&](const RecordingProblems::Shown&) {
        commandsWhileShown = server.Commands();
    };
    EXPECT_FALSE(SendAlertMail(messages, "127.0.0.1", "ops@example.test", "monitor@example.test",
                               kAlertMailSubject, "body", server.Port()));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text,
              "Failed to send email\n\n554:SMTP server error\n554 message rejected");
    // While the failure is shown, no QUIT has been sent yet. After the session ends, QUIT is the
    // last command, so the connection is closed only once the shown message returns.
    EXPECT_EQ(std::count(commandsWhileShown.begin(), commandsWhileShown.end(), "QUIT"), 0);
    ASSERT_TRUE(server.WaitForSessionsEnded(1));
    EXPECT_EQ(server.Commands().back(), "QUIT");
}

TEST(AlertMail, AMailTheServerTookIsSentWhateverItSaysToQuit) {
    // Three ways a server can answer QUIT after it accepted the mail: an error reply, hanging up,
    // or never answering.
    const std::pair<const char*, SmtpAnswer> cases[] = {
        {"QUIT refused", SmtpAnswer::Reply("500 what\r\n")},
        {"hang-up on QUIT", SmtpAnswer::Close()},
        {"no answer to QUIT", SmtpAnswer::Silent()},
    };
    for (const auto& [name, quit] : cases) {
        SCOPED_TRACE(name);
        ScriptedSmtpServer server;
        server.Answer(SmtpStep::Quit, quit);
        MailServer mailServer;
        mailServer.host = "127.0.0.1";
        mailServer.port = server.Port();
        // A short step timeout keeps the silent QUIT case from waiting out the default time for a
        // reply.
        mailServer.stepTimeout = test::kTestTimeout;
        RecordingProblems messages;
        // The message was already accepted, so whatever happens at QUIT the send counts as done
        // and nothing is shown.
        EXPECT_TRUE(SendAlertMail(messages, mailServer, "ops@example.test", "monitor@example.test",
                                  kAlertMailSubject, "body"));
        EXPECT_TRUE(messages.shown.empty());
        ASSERT_TRUE(server.WaitForSessionsEnded(1));
        EXPECT_EQ(server.Commands().back(), "QUIT");
    }
}

// True when every line end is CRLF and no CR or LF stands alone.
bool OnlyCrlfLineEnds(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR at the very end has no LF after it, so "a\r" fails here.
        if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) {
            return false;
        }
        // An LF at index 0, or one after any other character, fails. In "a\r\nb\n" the last LF
        // follows 'b', so the text is refused.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            return false;
        }
    }
    return true;
}

// Sends through a real SMTP server that records the envelope and the whole message, so the header
// and the line ends are checked as they were delivered.
TEST_F(RealSmtpServer, ReceivesTheAlertMailIntact) {
    AppSettings settings;
    settings.SendEmail = 1;
    settings.SmtpServer = "127.0.0.1";
    settings.EmailAddress = "Ops Team <ops@example.test>;admin@example.test";
    settings.SenderEmail = "monitor@example.test";
    settings.SmtpPort = sink_.Port();
    test::RecordingProblems messages;

    ASSERT_TRUE(
        SendDownAlert(messages, "Site Watch", settings, "www.alpha.test\n\nshop.beta.test"));
    EXPECT_TRUE(messages.shown.empty());

    const std::string mail = sink_.Message(1);
    ASSERT_FALSE(mail.empty());
    // The sender comes first, then each receiver, one per line and without display names.
    EXPECT_EQ(sink_.Envelope(1), "monitor@example.test\nops@example.test\nadmin@example.test\n");
    EXPECT_TRUE(OnlyCrlfLineEnds(mail)) << mail;

    // The first empty line ends the header. The substring keeps the last header's CR LF, so each
    // header below can be searched with a CR LF on both sides.
    const std::size_t headerEnd = mail.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos);
    const std::string header = mail.substr(0, headerEnd + 2);
    // rfind from position 0 can only match at the start, so Date must be the first header.
    EXPECT_EQ(header.rfind("Date: ", 0), 0u);
    EXPECT_NE(header.find("\r\nFrom: monitor@example.test\r\n"), std::string::npos);
    EXPECT_NE(header.find("\r\nTo: Ops Team <ops@example.test>,<admin@example.test>\r\n"),
              std::string::npos);
    EXPECT_NE(header.find("\r\nSubject: Your Web Server Is Down\r\n"), std::string::npos);
    EXPECT_NE(header.find("\r\nX-Mailer: <Vesk Mail>\r\n"), std::string::npos);
    // The delivered body ends with three CR LF pairs, one more than the two the body itself ends
    // with.
    EXPECT_EQ(mail.substr(headerEnd + 4),
              "This is an automated message from Site Watch\r\n\r\n"
              "The following web servers are down\r\n\r\n"
              "www.alpha.test\r\n\r\nshop.beta.test\r\n\r\n\r\n");
}

// The server demands STARTTLS with the test certificate and a login. The mail arrives only if the
// security mode, the user and the password from the settings all reach it.
TEST_F(SecureSmtpServer, TheAlertMailGoesOutThroughTheServerTheSettingsName) {
    PythonSmtpSink sink;
    // If the server cannot be launched, the test returns without checking anything.
    if (!Launch(sink, {"--starttls", loopback_.certificateFile, loopback_.keyFile, "--login",
                       "monitor", "secret"})) {
        return;
    }
    AppSettings settings = MailSettings();
    settings.SmtpPort = sink.Port();
    settings.SmtpSecurity = "STARTTLS";
    settings.SmtpUser = "monitor";
    MailServer server = MailServerFromSettings(settings, "secret");
    // The test authority's certificate is added, so the loopback server's certificate can be
    // verified during STARTTLS.
    server.extraCaFile = authority_.CertificateFile();
    RecordingProblems messages;
    EXPECT_TRUE(SendAlertMail(messages, server, settings.EmailAddress, settings.SenderEmail,
                              kAlertMailSubject, AlertMailBody("Site Watch", "www.alpha.test")));
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_NE(sink.Message(1), "");
    EXPECT_EQ(sink.Envelope(1), "monitor@example.test\nops@example.test\nadmin@example.test\n");
}

}  // namespace
}  // namespace orvalis
