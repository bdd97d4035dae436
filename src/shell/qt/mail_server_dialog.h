#pragma once

#include <QDialog>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "shell/settings_transfer.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace orvalis {

class MailPasswords;
class TestMailSender;

/// What the mail server dialog works with besides the settings it shows.
struct MailServerPorts {
    MailPasswords* passwords = nullptr;  ///< where the login's password is kept; null: nowhere
    std::string displayName;             ///< the program's name, given in the test mail
    std::string extraCaFile;             ///< authorities trusted besides the system's; tests only
};

/// The texts the dialog shows about where the password is kept.
inline constexpr const char* kPasswordInKeyring =
    "The password is kept in the desktop's keyring, never in the settings file.";
inline constexpr const char* kPasswordForThisRun =
    "No keyring answers, so the password is kept only until the program ends.";
inline constexpr const char* kPasswordBeingRead = "Asking the desktop's keyring...";

/// The hint under the security list: where most providers take mail, or why a login needs a
/// secure connection.
inline constexpr const char* kUsualSecurityHint =
    "Most providers take mail with STARTTLS on port 587, or with SSL/TLS on port 465.";
inline constexpr const char* kLoginNeedsSecurity =
    "A login needs STARTTLS or SSL/TLS: the password is never sent unencrypted.";

/// The "Mail server" dialog: port, security, login and password of the alert mail's server, and
/// a test mail sent with the values on the screen without freezing the dialog.
class MailServerDialog : public QDialog {
    Q_OBJECT

   public:
    /// A dialog over the mail server values of `form`; its server, receiver and sender are the
    /// test mail's. `password` is one typed earlier and not yet kept; without one the dialog
    /// reads the stored password.
    MailServerDialog(const SettingsForm& form, std::optional<std::string> password,
                     MailServerPorts ports, QWidget* parent = nullptr);
    /// Cancels a test mail under way without waiting for it.
    ~MailServerDialog() override;

    /// Copies port, security and login into `form`.
    void TakeInto(SettingsForm& form) const;
    /// The password on the screen.
    std::string Password() const;
    /// True when the password on the screen is one typed here or given at opening, not the one
    /// the keyring holds.
    bool PasswordEdited() const { return passwordEdited_; }
    /// True while a test mail is under way.
    bool Testing() const;

    /// OK: cancels a test mail under way and ends the dialog.
    void accept() override;
    /// Cancel, Escape and the close box: cancels a test mail under way and ends the dialog.
    void reject() override;

   signals:
    /// A test mail's outcome reached the screen.
    void TestReported(bool sent);

   private:
    void ReadStoredPassword();
    void ShowPasswordState();
    void ShowSecurityHint();
    void OnSecurityChosen(int index);
    void OnTestButton();
    void StartTest();
    void ShowTestReport(unsigned run, bool sent, const QString& text);
    void EndTest();

    const SettingsForm form_;
    const MailServerPorts ports_;
    QSpinBox* port_ = nullptr;
    QComboBox* security_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* securityHint_ = nullptr;
    QLabel* passwordNote_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QLabel* testResult_ = nullptr;
    int shownSecurity_ = 0;
    bool passwordEdited_ = false;
    bool readingPassword_ = false;
    std::atomic<unsigned> testRun_{0};  // the running test's number; read by the sending thread
    std::shared_ptr<TestMailSender> sender_;
};

}  // namespace orvalis
