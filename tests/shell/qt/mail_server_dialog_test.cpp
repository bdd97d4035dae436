// The mail server's dialog with a test mail against scripted servers: long because each outcome of
// a send (sent, refused, silent, cancelled) is shown differently.
#include "shell/qt/mail_server_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "alerts/password_store.h"
#include "alerts/smtp_test_helpers.h"
#include "shell/mail_server_form.h"
#include "support/fake_keyring.h"
#include "support/scripted_smtp_server.h"
#include "support/stalled_listener.h"

namespace orvalis {
namespace {

using test::FakeKeyring;
using test::PythonSmtpSink;

// The dialog's controls, found by name as a test or a screen reader finds them.
struct MailControls {
    explicit MailControls(QDialog& dialog)
        : port(Find<QSpinBox>(dialog, "portEdit")),
          security(Find<QComboBox>(dialog, "securityList")),
          user(Find<QLineEdit>(dialog, "userEdit")),
          password(Find<QLineEdit>(dialog, "passwordEdit")),
          securityHint(Find<QLabel>(dialog, "securityHint")),
          passwordNote(Find<QLabel>(dialog, "passwordNote")),
          test(Find<QPushButton>(dialog, "testMailButton")),
          busy(Find<QProgressBar>(dialog, "testMailBusy")),
          result(Find<QLabel>(dialog, "testMailResult")),
          ok(Find<QPushButton>(dialog, "okButton")),
          cancel(Find<QPushButton>(dialog, "cancelButton")) {}

    template <typename T>
    static T* Find(QDialog& dialog, const char* name) {
        T* found = dialog.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    static void TypeOver(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    QSpinBox* port;
    QComboBox* security;
    QLineEdit* user;
    QLineEdit* password;
    QLabel* securityHint;
    QLabel* passwordNote;
    QPushButton* test;
    QProgressBar* busy;
    QLabel* result;
    QPushButton* ok;
    QPushButton* cancel;
};

SettingsForm MailForm(int port = 25, const char* security = "None", const char* user = "") {
    SettingsForm form;
    form.smtpServer = "127.0.0.1";
    form.emailAddress = "ops@example.test";
    form.senderEmail = "monitor@example.test";
    form.smtpPort = port;
    form.smtpSecurity = security;
    form.smtpUser = user;
    return form;
}

std::unique_ptr<MailServerDialog> Open(const SettingsForm& form, MailServerPorts ports = {},
                                       std::optional<std::string> password = std::nullopt) {
    auto dialog = std::make_unique<MailServerDialog>(form, password, std::move(ports));
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
}

MailServerPorts KeyringPorts(MailPasswords& passwords) {
    MailServerPorts ports;
    ports.passwords = &passwords;
    return ports;
}

// Lets the layout settle, checks that no text of the dialog is cut off, and saves its picture.
void SaveScreenshot(QWidget& widget, const char* name) {
    QTest::qWait(50);
    for (QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->isHidden() || label->text().isEmpty()) {
            continue;
        }
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << label->text().toStdString() << " is cut off";
    }
    for (QPushButton* button : widget.findChildren<QPushButton*>()) {
        EXPECT_GE(button->width(), button->sizeHint().width())
            << button->text().toStdString() << " is clipped";
    }
    QDir().mkpath(ORVALIS_SCREENSHOT_DIR);
    widget.grab().save(QString(ORVALIS_SCREENSHOT_DIR) + "/" + name);
}

TEST(MailServerDialog, OpensWithTheStoredValuesAndTheUsualPortFollowsTheSecurity) {
    struct Case {
        const char* name;
        int storedPort;
        const char* storedSecurity;
        int shownPort;
        const char* shownSecurity;
        int chooseSecurity;  // then this item is chosen
        int portAfter;
    };
    const Case cases[] = {
        {"plain, usual port", 25, "None", 25, "None", 1, 587},
        {"STARTTLS to SSL/TLS", 587, "STARTTLS", 587, "STARTTLS", 2, 465},
        {"SSL/TLS back to none", 465, "SSL/TLS", 465, "SSL/TLS", 0, 25},
        {"a port the user chose stays", 2525, "None", 2525, "None", 1, 2525},
        {"letter case of a stored security", 587, "starttls", 587, "STARTTLS", 0, 25},
        {"an unknown security opens as none", 25, "TLS1.3", 25, "None", 2, 465},
        {"no port at all opens with the usual one", 0, "SSL/TLS", 465, "SSL/TLS", 1, 587},
        {"a port beyond the range too", 70000, "STARTTLS", 587, "STARTTLS", 2, 465},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dialog = Open(MailForm(c.storedPort, c.storedSecurity, "monitor"));
        MailControls m(*dialog);
        EXPECT_EQ(m.port->value(), c.shownPort);
        EXPECT_EQ(m.security->currentText(), c.shownSecurity);
        EXPECT_EQ(m.user->text(), "monitor");
        EXPECT_EQ(m.password->echoMode(), QLineEdit::Password);
        m.security->setCurrentIndex(c.chooseSecurity);
        EXPECT_EQ(m.port->value(), c.portAfter);

        SettingsForm taken;
        dialog->TakeInto(taken);
        EXPECT_EQ(taken.smtpPort, c.portAfter);
        EXPECT_EQ(taken.smtpSecurity, kSecurityItems[c.chooseSecurity]);
        EXPECT_EQ(taken.smtpUser, "monitor");
    }
}

TEST(MailServerDialog, SaysWhenALoginWouldGoUnencrypted) {
    const auto dialog = Open(MailForm());
    MailControls m(*dialog);
    EXPECT_EQ(m.securityHint->text(), kUsualSecurityHint);
    QTest::keyClicks(m.user, "monitor");
    EXPECT_EQ(m.securityHint->text(), kLoginNeedsSecurity);
    m.security->setCurrentIndex(1);
    EXPECT_EQ(m.securityHint->text(), kUsualSecurityHint);
}

// The keyring answers later; the dialog shows that it is asking, fills the password in when it
// comes, and never overwrites what the user typed meanwhile.
TEST(MailServerDialog, ThePasswordComesFromTheKeyringWithoutHoldingTheDialog) {
    struct Case {
        const char* name;
        bool keyringAnswers;
        const char* typedMeanwhile;  // null: nothing
        const char* shownPassword;
        const char* note;
        bool edited;
    };
    const Case cases[] = {
        {"found", true, nullptr, "kept secret", kPasswordInKeyring, false},
        {"typed over before the keyring answered", true, "typed", "typed", kPasswordInKeyring,
         true},
        {"no keyring", false, nullptr, "", kPasswordForThisRun, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKeyring keyring;
        keyring.answers = c.keyringAnswers;
        keyring.stored["monitor@127.0.0.1"] = "kept secret";
        MailPasswords passwords(keyring);
        const auto dialog = Open(MailForm(587, "STARTTLS", "monitor"), KeyringPorts(passwords));
        MailControls m(*dialog);
        ASSERT_EQ(keyring.reads.size(), 1u);
        EXPECT_EQ(keyring.reads.front(), "monitor@127.0.0.1");
        EXPECT_EQ(m.passwordNote->text(), kPasswordBeingRead);
        EXPECT_EQ(m.password->text(), "");
        if (c.typedMeanwhile) {
            QTest::keyClicks(m.password, c.typedMeanwhile);
        }

        keyring.Release();
        EXPECT_EQ(m.password->text(), c.shownPassword);
        EXPECT_EQ(m.passwordNote->text(), c.note);
        EXPECT_EQ(dialog->PasswordEdited(), c.edited);
    }

    // Without a login the keyring is asked all the same, so the dialog can say from the start
    // that none runs.
    {
        FakeKeyring keyring;
        keyring.answers = false;
        MailPasswords passwords(keyring);
        const auto dialog = Open(MailForm(), KeyringPorts(passwords));
        MailControls m(*dialog);
        EXPECT_EQ(keyring.reads.size(), 1u);
        keyring.Release();
        EXPECT_EQ(m.passwordNote->text(), kPasswordForThisRun);
        EXPECT_EQ(m.password->text(), "");
    }

    // A password typed earlier in this visit to the settings is shown, and the keyring is not
    // asked; a keyring answer after the dialog has gone reaches nothing.
    FakeKeyring keyring;
    MailPasswords passwords(keyring);
    {
        const auto typed =
            Open(MailForm(587, "STARTTLS", "monitor"), KeyringPorts(passwords), "typed before");
        EXPECT_EQ(MailControls(*typed).password->text(), "typed before");
        EXPECT_TRUE(keyring.reads.empty());
        Open(MailForm(587, "STARTTLS", "monitor"), KeyringPorts(passwords));
    }
    EXPECT_TRUE(keyring.Release());
}

class MailServerDialogWithServer : public test::SecureSmtpServer {
   protected:
    MailServerPorts Ports() {
        return MailServerPorts{.passwords = nullptr,
                               .displayName = "Orvalis Pro",
                               .extraCaFile = authority_.CertificateFile()};
    }
};

// The test mail goes out with the values on the screen, over each kind of connection, while the
// dialog stays responsive; the outcome or the exact failure shows in the dialog.
TEST_F(MailServerDialogWithServer, TheTestMailUsesTheValuesOnTheScreen) {
    struct Case {
        const char* name;
        const char* mode;  // null: a plain server without login
        int security;
        const char* password;
        const char* failure;  // null: the mail must arrive
    };
    const Case cases[] = {
        {"plain", nullptr, 0, "", nullptr},
        {"STARTTLS with a login", "--starttls", 1, "pa ss:word", nullptr},
        {"SSL/TLS with a login", "--tls", 2, "pa ss:word", nullptr},
        {"a wrong password", "--starttls", 1, "wrong",
         "Failed to send email\n\nThe mail server refused the login\n\n535 5.7.8 Authentication "
         "credentials invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PythonSmtpSink sink;
        std::vector<std::string> options;
        if (c.mode) {
            options = {
                c.mode,      loopback_.certificateFile, loopback_.keyFile, "--login", "monitor",
                "pa ss:word"};
        }
        if (!Launch(sink, options)) {
            return;
        }
        const auto dialog = Open(MailForm(), Ports());
        MailControls m(*dialog);
        // Typed as a user types: security first (it moves the port), then the port.
        m.security->setCurrentIndex(c.security);
        m.port->setValue(sink.Port());
        if (c.mode) {
            QTest::keyClicks(m.user, "monitor");
            QTest::keyClicks(m.password, c.password);
        }
        QSignalSpy reported(dialog.get(), &MailServerDialog::TestReported);
        QTest::mouseClick(m.test, Qt::LeftButton);
        EXPECT_TRUE(dialog->Testing());
        EXPECT_FALSE(m.busy->isHidden());
        EXPECT_EQ(m.test->text(), "Cancel test");
        if (c.security == 1 && !c.failure) {
            SaveScreenshot(*dialog, "mail-server-sending.png");
        }

        ASSERT_TRUE(reported.wait(40000));
        EXPECT_EQ(reported.front().front().toBool(), c.failure == nullptr);
        EXPECT_TRUE(m.busy->isHidden());
        EXPECT_EQ(m.test->text(), "Send test mail");
        if (c.failure) {
            EXPECT_EQ(m.result->text().toStdString(), c.failure);
            EXPECT_EQ(sink.Message(1, std::chrono::milliseconds(100)), "");
            if (c.security == 1) {
                SaveScreenshot(*dialog, "mail-server-refused.png");
            }
            continue;
        }
        EXPECT_EQ(m.result->text().toStdString(),
                  "The test mail went to ops@example.test through 127.0.0.1 port " +
                      std::to_string(sink.Port()) + ".");
        EXPECT_EQ(sink.Envelope(1), "monitor@example.test\nops@example.test\n");
        EXPECT_NE(sink.Message(1).find("\r\nSubject: Test mail from Orvalis Pro\r\n"),
                  std::string::npos);
        if (c.security == 1) {
            SaveScreenshot(*dialog, "mail-server-test-sent.png");
        }
    }
}

// A mail server that never answers would hold each step for 30 s: "Cancel test" ends the test at
// once, and closing the dialog in the middle of one does not wait for it either.
// A refused receiver: the failure names the step and then the server's own lines, and the
// dialog shows all of it.
TEST(MailServerDialog, AServersReasonShowsInFull) {
    test::ScriptedSmtpServer server;
    server.Answer(test::SmtpStep::RcptTo,
                  test::SmtpAnswer::Reply("550 5.1.1 <nobody@example.test>: Recipient address "
                                          "rejected: User unknown in virtual mailbox table\r\n"));
    server.Answer(test::SmtpStep::Data,
                  test::SmtpAnswer::Reply("554 5.5.1 Error: no valid recipients\r\n"));
    SettingsForm form = MailForm(server.Port());
    form.emailAddress = "Nobody <nobody@example.test>";
    MailServerPorts ports;
    ports.displayName = "Orvalis Pro";
    const auto dialog = Open(form, std::move(ports));
    MailControls m(*dialog);
    QSignalSpy reported(dialog.get(), &MailServerDialog::TestReported);
    QTest::mouseClick(m.test, Qt::LeftButton);
    ASSERT_TRUE(reported.wait(40000));
    EXPECT_EQ(m.result->text().toStdString(),
              "Failed to send email\n\n554:SMTP server not ready for data\n554 5.5.1 Error: no "
              "valid recipients\n550 5.1.1 <nobody@example.test>: Recipient address rejected: User "
              "unknown in virtual mailbox table");
    SaveScreenshot(*dialog, "mail-server-refused-receiver.png");
}

// A bound for "at once" that a busy machine keeps, far below the wait for a silent server.
constexpr qint64 kAtOnceMs = 5000;

TEST(MailServerDialog, ASilentServerNeverHoldsTheDialog) {
    test::StalledListener stalled;
    const auto dialog = Open(MailForm(stalled.Port()));
    MailControls m(*dialog);
    QTest::mouseClick(m.test, Qt::LeftButton);
    ASSERT_TRUE(dialog->Testing());
    QTest::qWait(200);
    EXPECT_FALSE(m.busy->isHidden());

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(m.test, Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), kAtOnceMs);
    EXPECT_FALSE(dialog->Testing());
    EXPECT_TRUE(m.busy->isHidden());
    EXPECT_EQ(m.result->text(), "The test mail was cancelled.");

    QTest::mouseClick(m.test, Qt::LeftButton);
    ASSERT_TRUE(dialog->Testing());
    QTest::qWait(200);
    clock.restart();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->Testing());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_LT(clock.elapsed(), kAtOnceMs);
}

TEST(MailServerDialog, ATestWithoutServerOrAddressesSaysWhatIsMissing) {
    SettingsForm form = MailForm();
    form.senderEmail.clear();
    const auto dialog = Open(form);
    MailControls m(*dialog);
    QTest::mouseClick(m.test, Qt::LeftButton);
    EXPECT_FALSE(dialog->Testing());
    EXPECT_EQ(m.result->text(),
              "Fill in the SMTP server, the receiver and the sender in Settings first.");
}

}  // namespace
}  // namespace orvalis
