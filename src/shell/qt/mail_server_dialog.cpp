/*
 * Edits the SMTP port, security, login and password on top of a copy of the SettingsForm, and can
 * send a test mail. The password is either supplied by the caller or read asynchronously from
 * ports_.passwords. readingPassword_ and passwordEdited_ decide whether that stored answer may
 * still fill the field. A TestMailSender is made on the first test and reports on its own thread,
 * and each report is queued to the dialog tagged with testRun_. EndTest increments testRun_, so
 * reports of a finished or cancelled test are dropped. After the dialog closes, TakeInto and
 * Password give the caller the edited values.
 */
#include "shell/qt/mail_server_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "alerts/password_store.h"
#include "alerts/test_mail.h"
#include "shell/mail_server_form.h"

namespace orvalis {

namespace {

constexpr const char* kSendTestMail = "Send test mail";
constexpr const char* kCancelTestMail = "Cancel test";

QString Text(const std::string& text) { return QString::fromStdString(text); }

QLabel* NoteLabel(const char* name) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

}  // namespace

MailServerDialog::MailServerDialog(const SettingsForm& form, std::optional<std::string> password,
                                   MailServerPorts ports, QWidget* parent)
    : QDialog(parent), form_(form), ports_(std::move(ports)) {
    setObjectName("mailServerDialog");
    setWindowTitle("Mail Server");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    auto* fields = new QFormLayout;
    layout->addLayout(fields);

    port_ = new QSpinBox;
    // The port can only be set within kLowestPort to kHighestPort.
    port_->setRange(kLowestPort, kHighestPort);
    security_ = new QComboBox;
    for (const char* item : kSecurityItems) {
        security_->addItem(QString::fromLatin1(item));
    }
    user_ = new QLineEdit;
    user_->setPlaceholderText("empty: no login");
    password_ = new QLineEdit;
    password_->setEchoMode(QLineEdit::Password);
    securityHint_ = NoteLabel("securityHint");
    passwordNote_ = NoteLabel("passwordNote");

    const std::pair<const char*, QWidget*> rows[] = {
        {"Port", port_}, {"Security", security_}, {"User name", user_}, {"Password", password_}};
    // These names pair with rows by index.
    const char* names[] = {"portEdit", "securityList", "userEdit", "passwordEdit"};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        rows[i].second->setObjectName(QString::fromLatin1(names[i]));
        rows[i].second->setAccessibleName(QString::fromLatin1(rows[i].first));
        fields->addRow(QString::fromLatin1(rows[i].first), rows[i].second);
        // The security hint row goes right under the Security row.
        if (rows[i].second == security_) {
            fields->addRow(QString(), securityHint_);
        }
    }
    fields->addRow(QString(), passwordNote_);

    testButton_ = new QPushButton(kSendTestMail);
    testButton_->setObjectName("testMailButton");
    testButton_->setAccessibleName(kSendTestMail);
    testButton_->setAutoDefault(false);
    // Wide enough for both of its texts, so it never changes size or clips one of them.
    int testButtonWidth = 0;
    // The widest size hint of the two texts is kept; the loop ends on the send text, so the button
    // starts out showing it.
    for (const char* text : {kCancelTestMail, kSendTestMail}) {
        testButton_->setText(QString::fromLatin1(text));
        testButtonWidth = std::max(testButtonWidth, testButton_->sizeHint().width());
    }
    testButton_->setMinimumWidth(testButtonWidth);
    busy_ = new QProgressBar;
    busy_->setObjectName("testMailBusy");
    busy_->setAccessibleName("Sending the test mail");
    // A range of 0 to 0 makes the bar a busy indicator with no percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setMaximumHeight(testButton_->sizeHint().height() / 2);
    // Kept in the layout while hidden, so the dialog does not jump when a test starts.
    QSizePolicy keepSpace = busy_->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    busy_->setSizePolicy(keepSpace);
    busy_->hide();
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(testButton_);
    testRow->addWidget(busy_, 1);
    layout->addLayout(testRow);
    testResult_ = NoteLabel("testMailResult");
    testResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for a failure and the server's reply; a longer one makes the dialog grow.
    testResult_->setMinimumHeight(testResult_->fontMetrics().lineSpacing() * 6);
    testResult_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(testResult_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("okButton");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &MailServerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &MailServerDialog::reject);

    // The hint lines wrap at the width the fields give, not at the longest sentence.
    setMinimumWidth(fontMetrics().averageCharWidth() * 60);
    // SetFixedSize sizes the dialog to its layout's hint, so the user cannot resize it and it
    // grows on its own with a long test result.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // shownSecurity_ keeps the index the port was set for, so OnSecurityChosen knows what the
    // previous choice was.
    shownSecurity_ = ShownSecurityIndex(form_.smtpSecurity);
    security_->setCurrentIndex(shownSecurity_);
    port_->setValue(ShownPort(form_.smtpPort, shownSecurity_));
    user_->setText(Text(form_.smtpUser));
    if (password) {
        password_->setText(Text(*password));
        // A supplied password counts as edited, so the keyring is not asked.
        passwordEdited_ = true;
    }

    // The connections are made after the initial values are set, so loading them does not
    // recompute the port.
    connect(security_, &QComboBox::currentIndexChanged, this, &MailServerDialog::OnSecurityChosen);
    connect(user_, &QLineEdit::textChanged, this, &MailServerDialog::ShowSecurityHint);
    connect(password_, &QLineEdit::textEdited, this, [this] {
        // Typing clears readingPassword_, so a keyring answer arriving later is ignored and does
        // not overwrite what was typed.
        passwordEdited_ = true;
        readingPassword_ = false;
        ShowPasswordState();
    });
    connect(testButton_, &QPushButton::clicked, this, &MailServerDialog::OnTestButton);

    ShowSecurityHint();
    if (!passwordEdited_) {
        ReadStoredPassword();
    }
    ShowPasswordState();
}

MailServerDialog::~MailServerDialog() {
    // No test was ever started, so there is no sender to release.
    if (!sender_) {
        return;
    }
    sender_->Cancel();
    // A cancelled exchange may still be waiting on a name look-up, which cannot be cut short:
    // the sender is let go on a pool thread so closing the dialog never waits for it.
    QThreadPool::globalInstance()->start(
        [sender = std::move(sender_)]() mutable { sender.reset(); });
}

// Asks even without a login: the answer tells whether a keyring runs at all, which the note
// under the password says.
void MailServerDialog::ReadStoredPassword() {
    if (!ports_.passwords) {
        return;
    }
    // The flag is set before Read, so an answer that comes back during the call itself is still
    // accepted.
    readingPassword_ = true;
    // The login the question was asked for, kept by value so the answer can be compared with the
    // field later.
    const std::string user = form_.smtpUser;
    ports_.passwords->Read(
        MailPasswordAccount(user, form_.smtpServer),
        [dialog = QPointer(this), user](PasswordAnswer answer, const std::string& password) {
            // The dialog may have closed, or the user typed a password or another login meanwhile.
            if (!dialog || !dialog->readingPassword_) {
                return;
            }
            dialog->readingPassword_ = false;
            // The field is filled only when the answer is Found, the login is not empty and the
            // field still holds that login; an answer for an older login still updates the note.
            if (answer == PasswordAnswer::Found && !user.empty() &&
                dialog->user_->text().toStdString() == user) {
                dialog->password_->setText(Text(password));
            }
            dialog->ShowPasswordState();
        });
}

void MailServerDialog::ShowPasswordState() {
    // Precedence: a read still pending, then no store or no keyring, which means the password
    // lasts only for this run, and otherwise the keyring.
    if (readingPassword_) {
        passwordNote_->setText(kPasswordBeingRead);
    } else if (!ports_.passwords ||
               ports_.passwords->KeyringState() == MailPasswords::Keyring::Absent) {
        passwordNote_->setText(kPasswordForThisRun);
    } else {
        passwordNote_->setText(kPasswordInKeyring);
    }
}

void MailServerDialog::ShowSecurityHint() {
    // The login warning shows only when the first security item is chosen and a user name is
    // filled in.
    const bool plainLogin = security_->currentIndex() == 0 && !user_->text().isEmpty();
    securityHint_->setText(plainLogin ? kLoginNeedsSecurity : kUsualSecurityHint);
}

void MailServerDialog::OnSecurityChosen(int index) {
    // The new port is derived from the port now shown, the previous security index and the new
    // one.
    port_->setValue(PortAfterSecurityChange(port_->value(), shownSecurity_, index));
    shownSecurity_ = index;
    ShowSecurityHint();
}

void MailServerDialog::TakeInto(SettingsForm& form) const {
    form.smtpPort = port_->value();
    // The security is stored as the text of the chosen item, not as its index.
    form.smtpSecurity = security_->currentText().toStdString();
    form.smtpUser = user_->text().toStdString();
}

std::string MailServerDialog::Password() const { return password_->text().toStdString(); }

// False before the first test, when no sender exists yet.
bool MailServerDialog::Testing() const { return sender_ && sender_->Busy(); }

void MailServerDialog::accept() {
    // The test is ended before the dialog closes, so a late report cannot change the screen or
    // emit TestReported afterwards.
    EndTest();
    QDialog::accept();
}

void MailServerDialog::reject() {
    EndTest();
    QDialog::reject();
}

void MailServerDialog::OnTestButton() {
    // The same button starts a test or cancels the one running.
    if (Testing()) {
        EndTest();
        testResult_->setText("The test mail was cancelled.");
        return;
    }
    StartTest();
}

void MailServerDialog::StartTest() {
    // These fields come from form_, which this dialog does not edit, so the user is sent back to
    // Settings.
    if (form_.smtpServer.empty() || form_.emailAddress.empty() || form_.senderEmail.empty()) {
        testResult_->setText(
            "Fill in the SMTP server, the receiver and the sender in Settings first.");
        return;
    }
    // One sender is made on the first test and reused for every test after it.
    if (!sender_) {
        // Reports come on the sending thread, never after the destructor's cancel; the screen
        // belongs to the dialog's thread, which drops a report of a test that has since ended.
        sender_ = std::make_shared<TestMailSender>(
            [this](bool sent, const std::string& text) {
                // ShowTestReport checks this run number on the dialog thread against the current
                // one.
                const unsigned run = testRun_;
                QMetaObject::invokeMethod(
                    this, [this, run, sent, text = Text(text)] { ShowTestReport(run, sent, text); },
                    Qt::QueuedConnection);
            },
            ports_.extraCaFile);
    }
    // A copy of the form with this dialog's edits, so the test uses the values on screen, not the
    // saved ones.
    SettingsForm values = form_;
    TakeInto(values);
    AppSettings settings;
    settings.SendEmail = 1;
    TransferMailFields(values, settings);
    // When the start fails, the button and the busy bar stay as they were; only the message
    // changes.
    if (!sender_->Start(settings, Password(), ports_.displayName)) {
        testResult_->setText("The test mail could not be started.");
        return;
    }
    testButton_->setText(kCancelTestMail);
    testButton_->setAccessibleName(kCancelTestMail);
    busy_->show();
    testResult_->setText("Sending a test mail to " + Text(form_.emailAddress) + "...");
}

void MailServerDialog::ShowTestReport(unsigned run, bool sent, const QString& text) {
    // A report from a test that has already ended is dropped.
    if (run != testRun_) {
        return;
    }
    EndTest();
    testResult_->setText(text);
    // Emitted after the screen is updated, with whether the mail was sent.
    emit TestReported(sent);
}

// Any report of the test that ends here, even one already on its way, is stale from now on.
void MailServerDialog::EndTest() {
    if (sender_) {
        sender_->Cancel();
    }
    // If run 4 ends here, testRun_ becomes 5, and a report tagged 4 that arrives later is ignored.
    ++testRun_;
    busy_->hide();
    testButton_->setText(kSendTestMail);
    testButton_->setAccessibleName(kSendTestMail);
}

}  // namespace orvalis
