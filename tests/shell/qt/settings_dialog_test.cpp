// The settings dialog: long because each field, its check and its stored value is tested
// through the dialog as a user fills it in.
#include "shell/qt/settings_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "alerts/password_store.h"
#include "shell/autostart_entry.h"
#include "shell/qt/more_settings_dialog.h"
#include "shell/qt/qt_profile_store.h"
#include "support/fake_keyring.h"
#include "support/memory_profile_store.h"
#include "support/qt/recording_messages.h"
#include "support/read_file.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;

// Every field the dialog may touch, plus two it must leave alone, side by side for comparison.
void ExpectSameSettings(const AppSettings& actual, const AppSettings& expected) {
    EXPECT_EQ(actual.UpdateInterval, expected.UpdateInterval);
    EXPECT_EQ(actual.UpdateMetric, expected.UpdateMetric);
    EXPECT_EQ(actual.Autorun, expected.Autorun);
    EXPECT_EQ(actual.AlarmIfServerIsDown, expected.AlarmIfServerIsDown);
    EXPECT_EQ(actual.CheckForChanges, expected.CheckForChanges);
    EXPECT_EQ(actual.AlarmIfServerChanged, expected.AlarmIfServerChanged);
    EXPECT_EQ(actual.SendEmail, expected.SendEmail);
    EXPECT_EQ(actual.SmtpServer, expected.SmtpServer);
    EXPECT_EQ(actual.EmailAddress, expected.EmailAddress);
    EXPECT_EQ(actual.SenderEmail, expected.SenderEmail);
    EXPECT_EQ(actual.SmtpPort, expected.SmtpPort);
    EXPECT_EQ(actual.SmtpSecurity, expected.SmtpSecurity);
    EXPECT_EQ(actual.SmtpUser, expected.SmtpUser);
    EXPECT_EQ(actual.DialupMode, expected.DialupMode);
    // The fixture sets ReadTerms and ProgramPath, so any change the dialog makes to either shows
    // up here.
    EXPECT_EQ(actual.ReadTerms, expected.ReadTerms);
    EXPECT_EQ(actual.ProgramPath, expected.ProgramPath);
}

// The dialog's controls, found the way a test or a screen reader finds them.
struct Controls {
    // Every control is looked up by object name when Controls is built. A missing name fails the
    // test through Find but leaves that pointer null. The dialog member must stay declared first,
    // since Find reads it while the later members are set.
    explicit Controls(QDialog& dialog)
        : dialog(dialog),
          ok(Find<QPushButton>("okButton")),
          cancel(Find<QPushButton>("cancelButton")),
          interval(Find<QLineEdit>("intervalEdit")),
          unit(Find<QComboBox>("unitList")),
          autorun(Find<QCheckBox>("autorunCheck")),
          checkForChanges(Find<QCheckBox>("checkForChangesCheck")),
          sendEmail(Find<QCheckBox>("sendEmailCheck")),
          smtpServer(Find<QLineEdit>("smtpServerEdit")),
          emailAddress(Find<QLineEdit>("emailAddressEdit")),
          senderEmail(Find<QLineEdit>("senderEmailEdit")),
          mailServer(Find<QPushButton>("mailServerButton")),
          connectMode(Find<QComboBox>("connectModeList")) {}

    template <typename T>
    T* Find(const char* name) {
        // findChild searches all descendants, not only direct children.
        T* found = dialog.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Clicks into the edit, selects what it holds and types `text` over it.
    static void TypeOver(QLineEdit* edit, const char* text) {
        // Ctrl+A selects all and Backspace deletes it, so the text replaces what was there rather
        // than being added to it. An empty text simply clears the edit.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    // Space toggles a check box, and keyClick sends the key straight to the box.
    static void Toggle(QCheckBox* box) { QTest::keyClick(box, Qt::Key_Space); }

    QDialog& dialog;
    QPushButton* ok;
    QPushButton* cancel;
    QLineEdit* interval;
    QComboBox* unit;
    QCheckBox* autorun;
    QCheckBox* checkForChanges;
    QCheckBox* sendEmail;
    QLineEdit* smtpServer;
    QLineEdit* emailAddress;
    QLineEdit* senderEmail;
    QPushButton* mailServer;
    QComboBox* connectMode;
};

// The ways a user can end the dialog: the first two accept it, the other three reject it.
enum class Ending { OkButton, EnterInTheInterval, CancelButton, EscapeKey, CloseBox };

void End(Controls& c, Ending ending) {
    switch (ending) {
        case Ending::OkButton:
            QTest::mouseClick(c.ok, Qt::LeftButton);
            break;
        case Ending::EnterInTheInterval:
            // Return in the interval edit triggers the dialog's default button, which is OK.
            c.interval->setFocus();
            QTest::keyClick(c.interval, Qt::Key_Return);
            break;
        case Ending::CancelButton:
            QTest::mouseClick(c.cancel, Qt::LeftButton);
            break;
        case Ending::EscapeKey:
            QTest::keyClick(&c.dialog, Qt::Key_Escape);
            break;
        case Ending::CloseBox:
            // close() acts as the window's close box, which rejects a QDialog.
            c.dialog.close();
            break;
    }
}

class SettingsDialogTest : public ::testing::Test {
   protected:
    SettingsDialogTest() {
        // Values that the dialog must carry through unchanged, checked by ExpectSameSettings.
        settings.Update([](AppSettings& s) {
            s.ProgramPath = "/opt/Orvalis Pro/orvalis-pro";
            s.ReadTerms = 1;
        });
    }

    std::unique_ptr<SettingsDialog> Open() {
        // Shown without exec(), so the test drives the open dialog directly and checks it after it
        // closes.
        auto dialog = std::make_unique<SettingsDialog>(settings, messages);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    SharedSettings settings;
    test::RecordingMessages messages;
};

// The edits most cases make: every kind of control changed by keys.
void EditEverything(Controls& c) {
    // The spaces and the sign are accepted: EverythingEdited expects -5.
    Controls::TypeOver(c.interval, " -5 ");
    // Up moves one item up the unit list, from the default minutes to seconds.
    QTest::keyClick(c.unit, Qt::Key_Up);
    Controls::Toggle(c.autorun);
    Controls::Toggle(c.checkForChanges);
    Controls::Toggle(c.sendEmail);
    // The spaces around the server name are stored as typed.
    Controls::TypeOver(c.smtpServer, " smtp.example.test ");
    Controls::TypeOver(c.emailAddress, "boss@example.test");
    Controls::TypeOver(c.senderEmail, "");
    // Down moves the connect mode from Normal to Passive, stored as DialupMode 1.
    QTest::keyClick(c.connectMode, Qt::Key_Down);
}

void EverythingEdited(AppSettings& s) {
    s.UpdateInterval = -5;
    s.UpdateMetric = "seconds";
    s.Autorun = 1;
    s.CheckForChanges = 1;
    s.SendEmail = 1;
    s.SmtpServer = " smtp.example.test ";
    s.EmailAddress = "boss@example.test";
    s.SenderEmail = "";
    s.DialupMode = 1;
}

TEST_F(SettingsDialogTest, TheControlsShowTheSettingsAndOnlyOkStoresWhatTheyHold) {
    struct Case {
        const char* name;
        std::function<void(AppSettings&)> stored;
        std::function<void(Controls&)> edit;
        Ending ending;
        std::function<void(AppSettings&)> expected;  // applied to the stored settings
    };
    // A generic lambda, so the same do-nothing step serves as a settings change and as an edit.
    const auto nothing = [](auto&) {};
    // Stored values the controls cannot show as they are: a unit name in the wrong case, a mode
    // past the end of the list, and flags other than 0 and 1.
    const auto oddValues = [](AppSettings& s) {
        s.UpdateMetric = "Minutes";
        s.DialupMode = 5;
        s.Autorun = 2;
        s.CheckForChanges = 3;
        s.SendEmail = -1;
        s.AlarmIfServerIsDown = 1;
        s.AlarmIfServerChanged = 2;
        s.SmtpServer = "old.example.test";
        s.SenderEmail = "me@example.test";
    };
    const Case cases[] = {
        {"defaults untouched", nothing, nothing, Ending::OkButton, nothing},
        {"odd stored values come back as the controls showed them", oddValues, nothing,
         Ending::EnterInTheInterval,
         [](AppSettings& s) {
             // Each value as its control showed it: "Minutes" as hours, and mode 5 as no item,
             // which saves as -1. Autorun 2 shows checked, while CheckForChanges 3 and SendEmail
             // -1 show unchecked. AlarmIfServerChanged goes from 2 to 1, while AlarmIfServerIsDown
             // keeps its 1.
             s.UpdateMetric = "hours";
             s.DialupMode = -1;
             s.Autorun = 1;
             s.CheckForChanges = 0;
             s.SendEmail = 0;
             s.AlarmIfServerChanged = 1;
         }},
        {"every control edited by keys", nothing, EditEverything, Ending::OkButton,
         EverythingEdited},
        {"edits over odd stored values", oddValues, EditEverything, Ending::OkButton,
         [](AppSettings& s) {
             EverythingEdited(s);
             s.UpdateMetric = "minutes";  // one up from "hours"
             // Toggling flips what the control showed: Autorun from checked to 0, CheckForChanges
             // and SendEmail from unchecked to 1.
             s.Autorun = 0;
             s.CheckForChanges = 1;
             s.SendEmail = 1;
             s.DialupMode = 0;  // the first item after none
             s.AlarmIfServerChanged = 1;
         }},
        {"a signed, padded or zero interval is taken as typed",
         [](AppSettings& s) { s.UpdateMetric = "seconds"; },
         [](Controls& c) {
             // Leading spaces, a plus sign and leading zeros still give 7.
             Controls::TypeOver(c.interval, "  +0007");
             // Typing a letter in the unit list jumps to the first item that begins with it, here
             // hours.
             QTest::keyClicks(c.unit, "h");
         },
         Ending::EnterInTheInterval,
         [](AppSettings& s) {
             s.UpdateInterval = 7;
             s.UpdateMetric = "hours";
         }},
        {"zero", nothing, [](Controls& c) { Controls::TypeOver(c.interval, "0"); },
         Ending::OkButton, [](AppSettings& s) { s.UpdateInterval = 0; }},
        {"Cancel discards every edit", oddValues, EditEverything, Ending::CancelButton, nothing},
        {"Escape discards every edit", nothing, EditEverything, Ending::EscapeKey, nothing},
        {"the close box discards every edit", nothing, EditEverything, Ending::CloseBox, nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from fresh settings plus the fixture's two values, so no case sees
        // another case's edits.
        settings.Update([](AppSettings& s) {
            const AppSettings fresh;
            s = fresh;
            s.ProgramPath = "/opt/Orvalis Pro/orvalis-pro";
            s.ReadTerms = 1;
        });
        settings.Update(c.stored);
        // The expectation starts from what was stored, so each case names only the fields it
        // changes.
        AppSettings expected = settings.Get();
        c.expected(expected);

        const auto dialog = Open();
        Controls controls(*dialog);
        c.edit(controls);
        End(controls, c.ending);

        EXPECT_FALSE(dialog->isVisible());
        // Only OK and Return accept, and for the other endings the expectation is the stored
        // settings unchanged.
        const bool ok = c.ending == Ending::OkButton || c.ending == Ending::EnterInTheInterval;
        EXPECT_EQ(dialog->result(), ok ? QDialog::Accepted : QDialog::Rejected);
        ExpectSameSettings(settings.Get(), expected);
        // No case here is refused or needs a restart, so no message is shown.
        EXPECT_TRUE(messages.shown.empty());
    }
}

// A refused interval shows one warning while the dialog is still up. The dialog stays open with
// the focus in the interval and its whole text selected, and nothing is stored, not even the other
// edits made before OK.
TEST_F(SettingsDialogTest, ARefusedIntervalKeepsTheDialogOpenWithTheTextSelected) {
    const auto dialog = Open();
    Controls c(*dialog);
    const AppSettings before = settings.Get();
    // Edits to other fields before the refused OK, which must neither be stored by it nor be lost
    // from the controls.
    QTest::keyClick(c.unit, Qt::Key_Up);
    Controls::Toggle(c.autorun);
    Controls::TypeOver(c.smtpServer, "smtp.example.test");
    QTest::keyClick(c.connectMode, Qt::Key_Down);

    bool shownOverTheDialog = false;
    messages.onShow = [&](const auto&) { shownOverTheDialog = dialog->isVisible(); };
    // Refused are empty, blank, letters, a fraction, two numbers, a sign apart from its digits, a
    // unit suffix, and 2147483648, one past the largest 32-bit int.
    for (const char* refused : {"", "   ", "abc", "1.5", "12 34", "- 5", "5s", "2147483648"}) {
        SCOPED_TRACE(refused);
        messages.shown.clear();
        Controls::TypeOver(c.interval, refused);
        // The focus is moved to OK first, so its return to the interval is the dialog's doing.
        c.ok->setFocus();
        QTest::mouseClick(c.ok, Qt::LeftButton);

        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, kIntervalNotWhole);
        EXPECT_EQ(messages.shown[0].icon, MessageIcon::Warning);
        EXPECT_EQ(messages.shown[0].buttons, MessageButtons::Ok);
        EXPECT_TRUE(shownOverTheDialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->focusWidget(), c.interval);
        // The whole text is selected, so the next typing replaces it.
        EXPECT_EQ(c.interval->selectedText(), refused);
        EXPECT_EQ(c.interval->text(), refused);
        ExpectSameSettings(settings.Get(), before);
    }

    // Mended, the same OK stores everything at once.
    messages.shown.clear();
    // "2147483648" is still selected from the last round, so typing 30 replaces it.
    QTest::keyClicks(c.interval, "30");
    QTest::mouseClick(c.ok, Qt::LeftButton);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const AppSettings after = settings.Get();
    EXPECT_EQ(after.UpdateInterval, 30);
    // The Up press made before the refusals moved the unit from minutes to seconds, and it still
    // holds.
    EXPECT_EQ(after.UpdateMetric, "seconds");
    EXPECT_EQ(after.Autorun, 1);
    EXPECT_EQ(after.SmtpServer, "smtp.example.test");
    EXPECT_EQ(after.DialupMode, 1);
}

TEST_F(SettingsDialogTest, EveryControlIsWholeApartNamedAndInTemplateOrder) {
    const auto dialog = Open();
    Controls c(*dialog);
    EXPECT_EQ(dialog->windowTitle(), "Settings");

    std::vector<QWidget*> shown;
    // Only direct, visible children are checked: the dialog's own top level of widgets.
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible()) {
            continue;
        }
        shown.push_back(child);
        const QString name = child->objectName() + " " + child->accessibleName();
        EXPECT_TRUE(dialog->rect().contains(child->geometry())) << name.toStdString();
        // No visible child is squeezed below its minimum size hint.
        EXPECT_GE(child->width(), child->minimumSizeHint().width()) << name.toStdString();
        EXPECT_GE(child->height(), child->minimumSizeHint().height()) << name.toStdString();
        if (auto* label = qobject_cast<QLabel*>(child)) {
            // A label must be wide enough for its whole text in its font.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                << label->text().toStdString() << " is clipped";
        } else if (auto* box = qobject_cast<QCheckBox*>(child)) {
            EXPECT_LE(box->sizeHint().width(), box->width()) << name.toStdString() << " is clipped";
        } else {
            // Every other visible control needs an accessible name.
            EXPECT_FALSE(child->accessibleName().isEmpty()) << child->objectName().toStdString();
        }
    }
    EXPECT_EQ(shown.size(), 18u);  // thirteen controls that take the focus and five labels
    for (QWidget* control : shown) {
        for (QWidget* other : shown) {
            // No two visible children overlap, and each pair is checked in both orders.
            EXPECT_TRUE(control == other || !control->geometry().intersects(other->geometry()))
                << control->objectName().toStdString() << " overlaps "
                << other->objectName().toStdString();
        }
    }
    // These controls exist but stay hidden.
    for (const char* hidden : {"alarmIfServerIsDownCheck", "alarmIfServerChangedCheck", "hotKey"}) {
        QWidget* control = c.Find<QWidget>(hidden);
        ASSERT_NE(control, nullptr);
        EXPECT_FALSE(control->isVisible()) << hidden;
    }

    const QStringList units = {"seconds", "minutes", "hours"};
    const QStringList modes = {"Normal", "Passive"};
    for (int i = 0; i < units.size(); ++i) {
        EXPECT_EQ(c.unit->itemText(i), units[i]);
    }
    for (int i = 0; i < modes.size(); ++i) {
        EXPECT_EQ(c.connectMode->itemText(i), modes[i]);
    }
    EXPECT_EQ(c.unit->count(), 3);
    EXPECT_EQ(c.connectMode->count(), 2);
    // The interval's text is aligned right, and only the horizontal part of the alignment is
    // compared.
    EXPECT_EQ(c.interval->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // OK is the default button, which Return in the interval triggers.
    EXPECT_TRUE(c.ok->isDefault());

    // Tab walks the template, the connect-mode list last although it sits higher up.
    // "More…" came after the template, beside the mail server's button.
    auto* more = c.Find<QPushButton>("moreButton");
    QWidget* const order[] = {
        c.ok,          c.cancel,     c.interval,     c.unit,        c.autorun,    c.checkForChanges,
        c.sendEmail,   c.smtpServer, c.emailAddress, c.senderEmail, c.mailServer, more,
        c.connectMode, c.ok};
    c.ok->setFocus();
    // Starting at OK, thirteen Tab presses must visit each control in turn and come back to OK, so
    // the whole cycle is checked.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(dialog->focusWidget(), order[i])
            << i << ": " << dialog->focusWidget()->objectName().toStdString();
    }
}

// Runs `act` on the modal dialog of type `Dialog` once it shows.
template <typename Dialog>
void WhenShown(std::function<void(Dialog&)> act) {
    // Polls every 5 ms through the event loop, which keeps running under the modal dialog's
    // exec(), until the active modal widget is a Dialog, then acts on it once.
    QTimer::singleShot(5, [act = std::move(act)] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            // The call only schedules the next poll and returns at once, so the stack does not
            // grow while waiting.
            WhenShown(act);
            return;
        }
        act(*dialog);
    });
}

// Runs the Settings command with `act` working the modal dialog once it shows.
void RunCommand(SharedSettings& settings, ProfileStore& store, UserMessages& messages,
                const std::function<void(Controls&)>& act, const MailServerPorts& mailPorts = {}) {
    bool acted = false;
    // The lambda reschedules itself through poll, which it captures by reference, and it sets
    // acted when it finds the settings dialog.
    std::function<void()> poll = [&] {
        auto* dialog = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(5, poll);
            return;
        }
        acted = true;
        Controls controls(*dialog);
        act(controls);
    };
    // Scheduled before EditSettings, which blocks in the dialog's own event loop, so the first
    // poll runs inside that loop.
    QTimer::singleShot(0, poll);
    EditSettings(settings, store, messages, nullptr, mailPorts);
    // Fails if the settings dialog never became the active modal widget before the command
    // returned.
    EXPECT_TRUE(acted);
}

TEST_F(SettingsDialogTest, AfterOkOrCancelTheLoginEntryFollowsAutorunAndAllIsSaved) {
    // The login entry's state before the command: absent, present, or blocked by a file standing
    // where its folder should be.
    enum class EntryBefore { None, Present, Blocked };
    struct Case {
        const char* name;
        std::int32_t storedAutorun;
        std::int32_t storedMode;
        EntryBefore before;
        std::function<void(Controls&)> act;
        bool entryAfter;
        std::int32_t savedAutorun;
        std::int32_t savedMode;
        bool restartNotice;
    };
    const auto toggleAutorun = [](Controls& c) { Controls::Toggle(c.autorun); };
    const auto nextMode = [](Controls& c) { QTest::keyClick(c.connectMode, Qt::Key_Down); };
    const auto ok = [](std::function<void(Controls&)> edit) {
        return [edit](Controls& c) {
            edit(c);
            QTest::mouseClick(c.ok, Qt::LeftButton);
        };
    };
    const auto cancel = [](std::function<void(Controls&)> edit) {
        return [edit](Controls& c) {
            edit(c);
            QTest::keyClick(&c.dialog, Qt::Key_Escape);
        };
    };
    const auto nothing = [](Controls&) {};
    // Cancel still makes the entry match the stored Autorun, writing a missing one for 1 and
    // deleting a stray one for 0. With the folder blocked, Autorun is saved as 1 and nothing is
    // reported. The stored mode 7 lies outside the two-item list, so an OK with no edit saves -1
    // and asks for a restart.
    const Case cases[] = {
        {"autorun turned on", 0, 0, EntryBefore::None, ok(toggleAutorun), true, 1, 0, false},
        {"autorun turned off", 1, 0, EntryBefore::Present, ok(toggleAutorun), false, 0, 0, false},
        {"Cancel writes a missing entry again", 1, 0, EntryBefore::None, cancel(toggleAutorun),
         true, 1, 0, false},
        {"Cancel deletes a stray entry", 0, 0, EntryBefore::Present, cancel(toggleAutorun), false,
         0, 0, false},
        {"a folder that cannot be written is not reported", 0, 0, EntryBefore::Blocked,
         ok(toggleAutorun), false, 1, 0, false},
        {"a new connect mode asks for a restart", 0, 0, EntryBefore::None, ok(nextMode), false, 0,
         1, true},
        {"a connect mode changed and cancelled changes nothing", 0, 0, EntryBefore::None,
         cancel(nextMode), false, 0, 0, false},
        {"a connect mode outside the list is stored as none", 0, 7, EntryBefore::None, ok(nothing),
         false, 0, -1, true},
    };
    // The current user's entry file; its parent folder is removed before each case and at the end.
    const AutostartEntry entry = AutostartEntry::ForCurrentUser();
    ASSERT_FALSE(entry.File().empty());
    const fs::path folder = entry.File().parent_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        if (c.before == EntryBefore::Present) {
            ASSERT_TRUE(entry.Install("/usr/bin/orvalis-pro"));
        }
        if (c.before == EntryBefore::Blocked) {
            // A plain file in place of the folder makes writing the entry fail.
            std::ofstream(folder) << "not a folder";
        }
        settings.Update([&](AppSettings& s) {
            s.Autorun = c.storedAutorun;
            s.DialupMode = c.storedMode;
            // An interval other than the default, whose save shows that the whole settings are
            // written and not only the edited fields.
            s.UpdateInterval = 25;
        });
        // A new in-memory store for each case, so the fallback 99 of ReadInt shows a key that was
        // never written.
        test::MemoryProfileStore store;
        messages.shown.clear();

        RunCommand(settings, store, messages, c.act);

        EXPECT_EQ(fs::is_regular_file(entry.File()), c.entryAfter);
        if (c.entryAfter) {
            // The entry runs the ProgramPath from the settings, quoted because it holds a space,
            // with the argument boot.
            EXPECT_NE(test::ReadFile(entry.File())
                          .find("\nExec=\"/opt/Orvalis Pro/orvalis-pro\" "
                                "boot\n"),
                      std::string::npos);
        }
        if (c.before == EntryBefore::Blocked) {
            // The blocking file is left as it was.
            EXPECT_EQ(test::ReadFile(folder), "not a folder");
        }
        // ReadInt returns an unsigned value, so a saved -1 is compared as 4294967295.
        EXPECT_EQ(store.ReadInt("Settings", "Autorun", 99), static_cast<uint32_t>(c.savedAutorun));
        EXPECT_EQ(store.ReadInt("Settings", "DialupMode", 99), static_cast<uint32_t>(c.savedMode));
        EXPECT_EQ(store.ReadInt("Settings", "UpdateInterval", 99), 25u);
        EXPECT_EQ(settings.Get().DialupMode, c.savedMode);
        if (c.restartNotice) {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, kConnectModeRestart);
            EXPECT_EQ(messages.shown[0].icon, MessageIcon::Information);
            EXPECT_EQ(messages.shown[0].buttons, MessageButtons::Ok);
        } else {
            EXPECT_TRUE(messages.shown.empty());
        }
    }
    fs::remove_all(folder);
}

// The mail server's values travel from their dialog through the settings dialog's OK into the
// settings and the profile; the password goes to the keyring under the login and server, and
// never into the profile. Cancel at either level keeps everything as it was.
TEST_F(SettingsDialogTest, TheMailServerDialogsValuesAreKeptOnlyWhenBothDialogsEndWithOk) {
    struct Case {
        const char* name;
        bool mailServerOk;
        bool settingsOk;
    };
    const Case cases[] = {
        {"both OK", true, true},
        {"mail server cancelled", false, true},
        {"settings cancelled", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, since the previous case may have kept the mail edits.
        settings.Update([](AppSettings& s) {
            s.SmtpServer = "smtp.example.test";
            s.SmtpPort = 25;
            s.SmtpSecurity = "None";
            s.SmtpUser = "";
        });
        test::FakeKeyring keyring;
        // Passwords reach the fake keyring through MailPasswords, and the test reads the keyring's
        // stored map.
        MailPasswords passwords(keyring);
        MailServerPorts ports;
        ports.passwords = &passwords;
        // A real profile file, committed and read back at the end of each case, then removed.
        QtProfileStore store;
        RunCommand(
            settings, store, messages,
            [&](Controls& controls) {
                Controls::TypeOver(controls.smtpServer, "mail.example.test");
                // Armed before the click, because the click opens the mail server dialog modally
                // and does not return until it closes.
                WhenShown<MailServerDialog>([&](MailServerDialog& dialog) {
                    // Security item 1, which the checks below expect as STARTTLS with port 587.
                    dialog.findChild<QComboBox*>("securityList")->setCurrentIndex(1);
                    QTest::keyClicks(dialog.findChild<QLineEdit*>("userEdit"), "me@example.test");
                    QTest::keyClicks(dialog.findChild<QLineEdit*>("passwordEdit"), "s3cret pass");
                    QTest::mouseClick(dialog.findChild<QPushButton*>(
                                          c.mailServerOk ? "okButton" : "cancelButton"),
                                      Qt::LeftButton);
                });
                QTest::mouseClick(controls.mailServer, Qt::LeftButton);
                QTest::mouseClick(c.settingsOk ? controls.ok : controls.cancel, Qt::LeftButton);
            },
            ports);
        keyring.Release();

        const bool kept = c.mailServerOk && c.settingsOk;
        const AppSettings after = settings.Get();
        // The server name is typed in the settings dialog, so only the settings OK decides it.
        EXPECT_EQ(after.SmtpServer, c.settingsOk ? "mail.example.test" : "smtp.example.test");
        EXPECT_EQ(after.SmtpPort, kept ? 587 : 25);
        EXPECT_EQ(after.SmtpSecurity, kept ? "STARTTLS" : "None");
        EXPECT_EQ(after.SmtpUser, kept ? "me@example.test" : "");
        // A mail server field reads back as written only when both dialogs ended with OK;
        // otherwise the fallback returns.
        EXPECT_EQ(store.ReadInt("Settings", "SmtpPort", 99), kept ? 587u : 99u);
        EXPECT_EQ(store.ReadString("Settings", "SmtpSecurity", "absent"),
                  kept ? "STARTTLS" : "absent");
        EXPECT_EQ(store.ReadString("Settings", "SmtpUser", "absent"),
                  kept ? "me@example.test" : "absent");
        if (kept) {
            EXPECT_EQ(keyring.stored, (std::map<std::string, std::string>{
                                          {"me@example.test@mail.example.test", "s3cret pass"}}));
        } else {
            EXPECT_TRUE(keyring.stored.empty());
        }
        // Committing puts the profile on disk, so the password's absence is checked in the file
        // itself.
        store.Commit();
        EXPECT_EQ(test::ReadFile(store.Location()).find("s3cret"), std::string::npos);
        fs::remove(store.Location());
    }
}

TEST_F(SettingsDialogTest, MoreKeepsTheCertificateWarningAndTheFiguresFileOnlyWithBothOks) {
    for (const bool settingsOk : {false, true}) {
        SCOPED_TRACE(settingsOk ? "both OK" : "settings cancelled");
        settings.Update([](AppSettings& s) {
            s.CertificateWarningDays = 14;
            s.MetricsFile = "";
        });
        QtProfileStore store;
        RunCommand(settings, store, messages, [&](Controls& controls) {
            WhenShown<MoreSettingsDialog>([&](MoreSettingsDialog& dialog) {
                auto* days = dialog.findChild<QSpinBox*>("certificateWarningDays");
                EXPECT_EQ(days->value(), 14);
                days->setValue(30);
                auto* file = dialog.findChild<QLineEdit*>("metricsFileEdit");
                QTest::keyClicks(file, "figures.prom");
                QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
                // A bare file name is refused: the More dialog stays open and shows its problem
                // label.
                EXPECT_TRUE(dialog.isVisible()) << "a file name without its folder was taken";
                EXPECT_TRUE(dialog.findChild<QLabel*>("moreSettingsProblem")->isVisibleTo(&dialog));
                QDir().mkpath(ORVALIS_SCREENSHOT_DIR);
                // Saves a picture of the dialog with its problem showing into the screenshot
                // folder the build defines.
                EXPECT_TRUE(dialog.grab().save(ORVALIS_SCREENSHOT_DIR "/more-settings.png"));
                // A full path is accepted, and this second OK closes the More dialog.
                file->setText("/var/lib/prometheus/node-exporter/orvalis.prom");
                QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
            });
            QTest::mouseClick(controls.Find<QPushButton>("moreButton"), Qt::LeftButton);
            QTest::mouseClick(settingsOk ? controls.ok : controls.cancel, Qt::LeftButton);
        });
        const AppSettings after = settings.Get();
        // The More dialog's values reach the settings only through the settings dialog's OK.
        EXPECT_EQ(after.CertificateWarningDays, settingsOk ? 30 : 14);
        EXPECT_EQ(after.MetricsFile,
                  settingsOk ? "/var/lib/prometheus/node-exporter/orvalis.prom" : "");
        fs::remove(store.Location());
    }
}

TEST_F(SettingsDialogTest, ARenamedServerKeepsTheLoginsPassword) {
    // Renaming the server copies the password from login@old-server to login@new-server, and the
    // old entry stays.
    settings.Update([](AppSettings& s) {
        s.SmtpServer = "smtp.example.test";
        s.SmtpUser = "me";
    });
    test::FakeKeyring keyring;
    keyring.stored["me@smtp.example.test"] = "s3cret";
    MailPasswords passwords(keyring);
    MailServerPorts ports;
    ports.passwords = &passwords;
    test::MemoryProfileStore store;
    RunCommand(
        settings, store, messages,
        [](Controls& c) {
            Controls::TypeOver(c.smtpServer, "mail.example.test");
            QTest::mouseClick(c.ok, Qt::LeftButton);
        },
        ports);
    // Release is called until it returns false, and only then is the map compared.
    while (keyring.Release()) {
    }
    EXPECT_EQ(keyring.stored,
              (std::map<std::string, std::string>{{"me@smtp.example.test", "s3cret"},
                                                  {"me@mail.example.test", "s3cret"}}));
}

}  // namespace
}  // namespace orvalis
