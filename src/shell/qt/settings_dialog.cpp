/*
 * Builds the settings form at fixed places measured in dialog units of its own font, and moves
 * values between it and a SettingsForm: ShowForm fills the controls and ReadForm collects them.
 * Fields with no control on this form (mail port, security, login, certificate warning days, the
 * figures' file) live in mailServerForm_, which the two sub-dialogs change only when accepted. A
 * password typed there is held in typedPassword_. EditSettings wraps the whole edit: it runs the
 * dialog, stores the password, applies autorun, saves the profile and warns when the connect mode
 * changed.
 */
#include "shell/qt/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "alerts/password_store.h"
#include "alerts/qt/user_messages.h"
#include "shell/autostart_entry.h"
#include "shell/profile.h"
#include "shell/qt/dialog_units.h"
#include "shell/qt/more_settings_dialog.h"

namespace orvalis {

namespace {

// The login entry is what this box controls on a desktop session; the Windows build starts the
// program with Windows instead.
#ifdef Q_OS_WIN
constexpr const char* kAutorunText = "Run whenever Windows starts up";
#else
constexpr const char* kAutorunText = "Run whenever you log in";
#endif

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Places `control` in `cell`, made taller about its middle where the style needs more room than
// the dialog font's units give, as check boxes and closed lists do with some fonts.
void Place(QWidget* control, QRect cell) {
    // For example, a style that needs 22 pixels in a 20-pixel cell gives missing = 2, one pixel
    // added above and one below. Missing = 3 adds 1 above and 2 below.
    const int missing = control->minimumSizeHint().height() - cell.height();
    if (missing > 0) {
        cell.adjust(0, -missing / 2, 0, missing - missing / 2);
    }
    // A cell that is already tall enough is used as given and never shrunk.
    control->setGeometry(cell);
}

}  // namespace

SettingsDialog::SettingsDialog(SharedSettings& settings, UserMessages& messages,
                               MailServerPorts mailPorts, QWidget* parent)
    : QDialog(parent), settings_(settings), messages_(messages), mailPorts_(std::move(mailPorts)) {
    setObjectName("settingsDialog");
    setWindowTitle("Settings");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Set before DialogUnits is built, so every geometry below is measured in this font's units.
    setFont(QFont("MS Sans Serif", 8));
    const DialogUnits units(font());
    // One row taller than the classic form, for the mail server's button.
    setFixedSize(units.Size(140, 171));

    // Template order is the tab order, which puts the connect-mode list last.
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("okButton");
    ok->setAccessibleName("OK");
    ok->setGeometry(units.Rect(15, 149, 50, 14));
    // Enter presses OK. The other buttons have auto-default turned off, so giving them focus does
    // not take Enter away from OK.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &SettingsDialog::accept);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancelButton");
    cancel->setAccessibleName("Cancel");
    cancel->setGeometry(units.Rect(68, 149, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &SettingsDialog::reject);

    interval_ = AddEdit("intervalEdit", "Check every", units.Rect(51, 8, 21, 13));
    interval_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    unit_ = AddList("unitList", "Interval unit", units.Rect(73, 8, 45, 13));
    // The position of each item in this list is what unitIndex means in ShowForm and ReadForm.
    for (const char* item : kUnitItems) {
        unit_->addItem(item);
    }
    autorun_ = AddCheckBox("autorunCheck", kAutorunText, units.Rect(7, 27, 126, 10));
    alarmIfServerIsDown_ = AddCheckBox(
        "alarmIfServerIsDownCheck", "Sound alarm if a server is down", units.Rect(120, 1, 13, 10));
    // Hidden, but still filled by ShowForm and read by ReadForm, so the stored value passes
    // through an edit unchanged.
    alarmIfServerIsDown_->hide();
    checkForChanges_ =
        AddCheckBox("checkForChangesCheck", "Check sites for changes", units.Rect(7, 39, 126, 10));
    alarmIfServerChanged_ = AddCheckBox(
        "alarmIfServerChangedCheck", "Sound alarm if any site changed", units.Rect(119, 1, 14, 10));
    // Hidden like the alarm box above, for the same round trip.
    alarmIfServerChanged_->hide();
    AddLabel("Check every", units.Rect(8, 11, 41, 8));
    // Kept from the template for its place in the tab order; it binds nothing and never shows.
    auto* hotKey = new QKeySequenceEdit(this);
    hotKey->setObjectName("hotKey");
    hotKey->setGeometry(units.Rect(7, 1, 15, 14));
    hotKey->hide();
    sendEmail_ =
        AddCheckBox("sendEmailCheck", "Send email if server is down", units.Rect(7, 71, 126, 10));
    AddLabel("SMTP server", units.Rect(7, 84, 42, 8));
    smtpServer_ = AddEdit("smtpServerEdit", "SMTP server", units.Rect(60, 82, 73, 14));
    AddLabel("Receiver email", units.Rect(7, 99, 48, 8));
    emailAddress_ = AddEdit("emailAddressEdit", "Receiver email", units.Rect(60, 97, 73, 14));
    AddLabel("Sender email", units.Rect(7, 115, 42, 8));
    senderEmail_ = AddEdit("senderEmailEdit", "Sender email", units.Rect(60, 113, 73, 14));
    mailServer_ = new QPushButton(QString::fromUtf8("Mail server\u2026"), this);
    mailServer_->setObjectName("mailServerButton");
    mailServer_->setAccessibleName("Mail server");
    // Not auto-default, so Enter pressed while this button has focus still goes to OK.
    mailServer_->setAutoDefault(false);
    mailServer_->setGeometry(units.Rect(60, 129, 73, 14));
    connect(mailServer_, &QPushButton::clicked, this, &SettingsDialog::OnMailServer);
    // What came after the classic form (certificate warnings, the figures' file) sits behind one
    // button, so the form keeps its layout.
    auto* more = new QPushButton(QString::fromUtf8("More\u2026"), this);
    more->setObjectName("moreButton");
    more->setAccessibleName("More settings");
    more->setAutoDefault(false);
    more->setGeometry(units.Rect(7, 129, 50, 14));
    connect(more, &QPushButton::clicked, this, &SettingsDialog::OnMore);
    AddLabel("Connect mode", units.Rect(7, 54, 47, 8));
    connectMode_ = AddList("connectModeList", "Connect mode", units.Rect(59, 52, 74, 13));
    // As with the unit list, the order here gives connectModeIndex its meaning.
    for (const char* item : kConnectModeItems) {
        connectMode_->addItem(item);
    }

    // ShowForm also seeds mailServerForm_ with the current settings.
    ShowForm(FormFromSettings(settings_.Get()));
}

QCheckBox* SettingsDialog::AddCheckBox(const char* name, const char* text, QRect geometry) {
    auto* box = new QCheckBox(QString::fromLatin1(text), this);
    box->setObjectName(QString::fromLatin1(name));
    // Screen readers get the box's own text as its name.
    box->setAccessibleName(box->text());
    Place(box, geometry);
    return box;
}

QLineEdit* SettingsDialog::AddEdit(const char* name, const char* label, QRect geometry) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setAccessibleName(QString::fromLatin1(label));
    Place(edit, geometry);
    return edit;
}

QComboBox* SettingsDialog::AddList(const char* name, const char* label, QRect geometry) {
    auto* list = new QComboBox(this);
    list->setObjectName(QString::fromLatin1(name));
    list->setAccessibleName(QString::fromLatin1(label));
    Place(list, geometry);
    return list;
}

void SettingsDialog::AddLabel(const char* text, QRect geometry) {
    auto* label = new QLabel(QString::fromLatin1(text), this);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(geometry);
}

void SettingsDialog::ShowForm(const SettingsForm& form) {
    interval_->setText(Text(form.intervalText));
    unit_->setCurrentIndex(form.unitIndex);
    autorun_->setChecked(form.autorun);
    alarmIfServerIsDown_->setChecked(form.alarmIfServerIsDown);
    checkForChanges_->setChecked(form.checkForChanges);
    alarmIfServerChanged_->setChecked(form.alarmIfServerChanged);
    sendEmail_->setChecked(form.sendEmail);
    smtpServer_->setText(Text(form.smtpServer));
    emailAddress_->setText(Text(form.emailAddress));
    senderEmail_->setText(Text(form.senderEmail));
    connectMode_->setCurrentIndex(form.connectModeIndex);
    // The whole form is kept, so the fields that have no control here survive to ReadForm.
    mailServerForm_ = form;
}

SettingsForm SettingsDialog::ReadForm() const {
    SettingsForm form;
    form.intervalText = interval_->text().toStdString();
    form.unitIndex = unit_->currentIndex();
    form.autorun = autorun_->isChecked();
    form.alarmIfServerIsDown = alarmIfServerIsDown_->isChecked();
    form.checkForChanges = checkForChanges_->isChecked();
    form.alarmIfServerChanged = alarmIfServerChanged_->isChecked();
    form.sendEmail = sendEmail_->isChecked();
    form.smtpServer = smtpServer_->text().toStdString();
    form.emailAddress = emailAddress_->text().toStdString();
    form.senderEmail = senderEmail_->text().toStdString();
    form.connectModeIndex = connectMode_->currentIndex();
    // These fields come from mailServerForm_, which changes only when a sub-dialog is accepted.
    form.smtpPort = mailServerForm_.smtpPort;
    form.smtpSecurity = mailServerForm_.smtpSecurity;
    form.smtpUser = mailServerForm_.smtpUser;
    form.certificateWarningDays = mailServerForm_.certificateWarningDays;
    form.metricsFile = mailServerForm_.metricsFile;
    return form;
}

void SettingsDialog::OnMailServer() {
    // The sub-dialog starts from the form as it stands now, unsaved edits included, and from any
    // password typed on an earlier visit.
    MailServerDialog dialog(ReadForm(), typedPassword_, mailPorts_, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // A cancel returns above and leaves mailServerForm_ and the typed password untouched.
    dialog.TakeInto(mailServerForm_);
    if (dialog.PasswordEdited()) {
        // Only an edited password replaces the one held, so accepting the sub-dialog again without
        // touching the password keeps the earlier typing.
        typedPassword_ = dialog.Password();
    }
}

void SettingsDialog::OnMore() {
    MoreSettingsDialog dialog(ReadForm(), this);
    if (dialog.exec() == QDialog::Accepted) {
        // The More dialog's fields also go into mailServerForm_, so both sub-dialogs' results
        // reach ReadForm.
        dialog.TakeInto(mailServerForm_);
    }
}

void SettingsDialog::accept() {
    const SettingsForm form = ReadForm();
    bool transferred = false;
    // TransferForm runs inside the settings' update and reports whether the form could be taken
    // in.
    settings_.Update([&](AppSettings& s) { transferred = TransferForm(form, s); });
    if (!transferred) {
        // On failure the dialog stays open with the interval focused and selected, so new typing
        // replaces it.
        messages_.Show(kIntervalNotWhole, MessageIcon::Warning, MessageButtons::Ok);
        interval_->setFocus(Qt::OtherFocusReason);
        interval_->selectAll();
        return;
    }
    QDialog::accept();
}

SaveOutcome EditSettings(SharedSettings& settings, ProfileStore& store, UserMessages& messages,
                         QWidget* parent, const MailServerPorts& mailPorts) {
    // The settings from before the dialog, kept to notice a connect-mode change and to find a
    // password stored under the old account.
    const AppSettings before = settings.Get();
    const std::int32_t connectMode = before.DialupMode;
    SettingsDialog dialog(settings, messages, mailPorts, parent);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Cancel left the settings as they were; they are applied and saved again all the same.
    const AppSettings edited = settings.Get();
    // The password is kept under the login and server just stored, never in the profile; one
    // kept before goes along when only the account's name changed.
    if (accepted && mailPorts.passwords && !edited.SmtpUser.empty()) {
        // Reached only after OK, with a password store present and a non-empty login. A password
        // typed in the sub-dialog takes precedence over carrying the old one across.
        if (dialog.TypedPassword()) {
            mailPorts.passwords->Write(MailPasswordAccount(edited), *dialog.TypedPassword());
        } else if (!before.SmtpUser.empty()) {
            mailPorts.passwords->CarryOver(MailPasswordAccount(before),
                                           MailPasswordAccount(edited));
        }
    }
    // Autorun is applied from the edited settings whether or not the dialog was accepted.
    ApplyAutorun(edited);
    // The save's outcome goes back to the caller, and the connect-mode note is shown only after
    // the save.
    const SaveOutcome saved = SaveSettings(store, settings);
    if (edited.DialupMode != connectMode) {
        // The settings already hold the new mode when kConnectModeRestart is shown.
        messages.Show(kConnectModeRestart, MessageIcon::Information, MessageButtons::Ok);
    }
    return saved;
}

}  // namespace orvalis
