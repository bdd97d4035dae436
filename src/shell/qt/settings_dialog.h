#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "engine/app_settings.h"
#include "shell/profile_store.h"
#include "shell/qt/mail_server_dialog.h"
#include "shell/settings_transfer.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace orvalis {

class ProfileStore;
class UserMessages;

/// The restart notice after OK changed the connect mode, which the probe reads only at start-up.
inline constexpr const char* kConnectModeRestart =
    "Please exit from the software and run it again to activate the new Connect Mode";

/// The message for an interval field that does not hold a whole number.
inline constexpr const char* kIntervalNotWhole = "Please enter a whole number.";

/// The modal "Settings" dialog: the checking interval and its unit, autorun, change checking,
/// the connect mode and the alert mail. It shows the settings when it opens and writes them back
/// only when OK is pressed and the interval is a whole number.
class SettingsDialog : public QDialog {
    Q_OBJECT

   public:
    /// A dialog over `settings`; refusals of the interval go through `messages`; the mail
    /// server's own dialog works with `mailPorts`.
    SettingsDialog(SharedSettings& settings, UserMessages& messages, MailServerPorts mailPorts = {},
                   QWidget* parent = nullptr);

    /// Mail server: opens the dialog of the mail server's port, security and login over the
    /// values on the screen; its OK keeps them here until this dialog's OK.
    void OnMailServer();
    /// "More…": the certificate warning's days and the figures' file, in a dialog of their own.
    void OnMore();
    /// The password typed in the mail server's dialog, when one was; kept once OK is pressed.
    const std::optional<std::string>& TypedPassword() const { return typedPassword_; }

    /// OK: transfers the controls into the settings and ends the dialog, or, when the interval
    /// is refused, says so and leaves the dialog open with the interval selected.
    void accept() override;

   private:
    SettingsForm ReadForm() const;
    QCheckBox* AddCheckBox(const char* name, const char* text, QRect geometry);
    QLineEdit* AddEdit(const char* name, const char* label, QRect geometry);
    QComboBox* AddList(const char* name, const char* label, QRect geometry);
    void AddLabel(const char* text, QRect geometry);
    void ShowForm(const SettingsForm& form);

    SharedSettings& settings_;
    UserMessages& messages_;
    QLineEdit* interval_ = nullptr;
    QComboBox* unit_ = nullptr;
    QCheckBox* autorun_ = nullptr;
    QCheckBox* alarmIfServerIsDown_ = nullptr;
    QCheckBox* checkForChanges_ = nullptr;
    QCheckBox* alarmIfServerChanged_ = nullptr;
    QCheckBox* sendEmail_ = nullptr;
    QLineEdit* smtpServer_ = nullptr;
    QLineEdit* emailAddress_ = nullptr;
    QLineEdit* senderEmail_ = nullptr;
    QComboBox* connectMode_ = nullptr;
    QPushButton* mailServer_ = nullptr;
    const MailServerPorts mailPorts_;
    SettingsForm mailServerForm_;  // port, security and login, which have no control here
    std::optional<std::string> typedPassword_;
};

/// The Settings command: runs the dialog modally over `parent`; then, after OK and Cancel alike,
/// brings the login entry in line with Autorun (failures are not reported), saves the settings
/// and, when the connect mode changed, tells the user it needs a restart. After OK a password
/// typed for the mail login goes to `mailPorts.passwords`. Returns how the settings save ended.
SaveOutcome EditSettings(SharedSettings& settings, ProfileStore& store, UserMessages& messages,
                         QWidget* parent, const MailServerPorts& mailPorts = {});

}  // namespace orvalis
