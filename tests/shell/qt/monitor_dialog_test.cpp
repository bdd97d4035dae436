// The main window's commands driven as a user does: one test per command, hence the length.
#include "shell/qt/monitor_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <fstream>

#include "shell/qt/import_dialog.h"
#include "shell/qt/site_list_transfer.h"
#include "support/qt/main_window_test.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

// Fixture helpers that drive the main window through its widgets; every test below first calls
// Start with the addresses the list should begin with, then reaches the rows through sites and the
// window through dialog.
class MonitorDialogTest : public test::MainWindowTest {
   protected:
    // Ends the checking thread: the tests of the window's own commands compare statuses that the
    // checker's first pass would overwrite whenever a busy machine starts it late.
    void StopChecking() {
        // Join after the request waits for the thread to end, so once StopChecking returns no
        // checker pass can still write a status that a test then reads.
        checker->RequestStop();
        checker->Join();
    }

    // Enter in the editor: the list takes the text over on its next turn of the event loop.
    static void Commit(QLineEdit* editor) {
        QTest::keyClick(editor, Qt::Key_Return);
        // Without this turn of the loop the line after Commit would still read the row's old
        // address.
        QCoreApplication::processEvents();
    }

    // findChild gives nullptr for an object name no button has; Click passes that on as it is, so
    // only tests that assert on Button report a wrong name.
    QPushButton* Button(const char* name) { return dialog->findChild<QPushButton*>(name); }
    QTreeView* List() { return dialog->SiteListView(); }
    // With no position given, QTest clicks the centre of the button.
    void Click(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }

    // The list's in-place editor is the focused QLineEdit; a line edit whose parent is the dialog
    // itself belongs to the window, not to the list, so it counts as no editor, and so does focus
    // on any other widget.
    QLineEdit* OpenEditor() {
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return editor && editor->parent() != dialog.get() ? editor : nullptr;
    }

    void Select(std::initializer_list<int> rows) {
        // Cleared first so the selection is exactly the given rows; the order they are passed in
        // does not matter, which is how the tests show that commands act in list order.
        List()->clearSelection();
        for (int row : rows) {
            // Rows selects every column of the row, so each row counts once whichever column a
            // command looks at.
            List()->selectionModel()->select(
                sites.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // Reads one column top to bottom; after deleting rows 5, 0 and 2 of six,
    // Column(kColumnAddress) gives the addresses that were rows 1, 3 and 4.
    std::vector<std::string> Column(int column) {
        std::vector<std::string> texts;
        for (int row = 0; row < sites.CountRows(); ++row) {
            texts.push_back(sites.GetRowText(row, column));
        }
        return texts;
    }
};

TEST_F(MonitorDialogTest, TheWindowIsLaidOutWithEveryControlWholeAndApart) {
    Start({});
    EXPECT_EQ(dialog->windowTitle(), "Orvalis Pro");
    const char* names[] = {"newButton",       "editButton",        "deleteButton",
                           "helpButton",      "clearStatusButton", "webBrowserButton",
                           "settingsButton",  "hideToTrayButton",  "freeGiftButton",
                           "distributeButton"};
    std::vector<QWidget*> controls{List()};
    for (const char* name : names) {
        QPushButton* button = Button(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->accessibleName(), button->text());
        // Six pixels are kept for the button's frame: a 100-pixel-wide button passes only with
        // text narrower than 94 pixels.
        EXPECT_LT(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 6)
            << name << " is clipped";
        controls.push_back(button);
    }
    for (QWidget* control : controls) {
        // Each control must lie wholly inside the window's own rectangle.
        EXPECT_TRUE(dialog->rect().contains(control->geometry())) << control->objectName().data();
        // Every pair is compared in both directions, so any overlap fails twice.
        for (QWidget* other : controls) {
            if (other == control) {
                continue;
            }
            EXPECT_FALSE(control->geometry().intersects(other->geometry()));
        }
    }
    // The tab order is the order the controls are listed in the window's template.
    QWidget* expectedOrder[] = {
        Button("newButton"),      Button("editButton"),        Button("deleteButton"),
        Button("helpButton"),     Button("clearStatusButton"), Button("webBrowserButton"),
        Button("settingsButton"), Button("hideToTrayButton"),  List(),
        Button("freeGiftButton"), Button("distributeButton")};
    for (std::size_t i = 0; i + 1 < std::size(expectedOrder); ++i) {
        // Walks the focus chain from each control, skipping widgets inside the list (its viewport,
        // scroll bars or an editor) and hidden widgets, and stopping at the dialog where the chain
        // wraps round; the list itself still counts as a stop.
        QWidget* next = expectedOrder[i]->nextInFocusChain();
        while (next != dialog.get() &&
               ((next != List() && List()->isAncestorOf(next)) || !next->isVisible())) {
            next = next->nextInFocusChain();
        }
        EXPECT_EQ(next, expectedOrder[i + 1])
            << i << " is followed by " << next->metaObject()->className() << " "
            << next->objectName().toStdString();
    }
    EXPECT_EQ(List()->accessibleName(), "Sites");
    const QHeaderView* header = List()->header();
    EXPECT_EQ(header->logicalIndex(0), kColumnNumber);
    EXPECT_EQ(header->logicalIndex(1), kColumnAddress);
    // The number column is one pixel wide and the address column a fixed 470.
    EXPECT_EQ(header->sectionSize(kColumnNumber), 1);
    EXPECT_EQ(header->sectionSize(kColumnAddress), 470);
    // "Status" takes the rest of the width, at least its own 140 pixels.
    EXPECT_GE(header->sectionSize(kColumnStatus), 140);
    // The status column's right edge meets the viewport's right edge, so it stretches to fill
    // whatever width is left.
    EXPECT_EQ(header->sectionViewportPosition(kColumnStatus) + header->sectionSize(kColumnStatus),
              header->viewport()->width());
}

TEST_F(MonitorDialogTest, NewAddsARowAndTheEditorsTextBecomesItsAddress) {
    Start({"http://a.test/"});
    StopChecking();
    Click("newButton");
    ASSERT_EQ(sites.CountRows(), 2);
    // A new row shows "no url" and gets the next number, 2 here after one loaded row.
    EXPECT_EQ(Column(kColumnAddress)[1], "no url");  // until the edit ends
    EXPECT_EQ(Column(kColumnNumber)[1], "2");
    // The new row has a fingerprint object at once, which must be empty once an address is
    // committed.
    ASSERT_NE(sites.GetFingerprint(1), nullptr);
    QLineEdit* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "http://");

    QTest::keyClicks(editor, "site.test/page");
    Commit(editor);
    EXPECT_EQ(Column(kColumnAddress)[1], "http://site.test/page");
    EXPECT_EQ(Column(kColumnStatus)[1], "");
    EXPECT_TRUE(sites.GetFingerprint(1)->IsEmpty());
}

TEST_F(MonitorDialogTest, ANewRowLeftWithoutAnAddressKeepsNoUrl) {
    Start({});
    StopChecking();
    // One row is added per pass, once ended with Escape and once with an emptied editor committed;
    // both keep "no url" and an empty status.
    for (const bool escape : {true, false}) {
        Click("newButton");
        QLineEdit* editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        if (escape) {
            QTest::keyClick(editor, Qt::Key_Escape);
        } else {
            editor->selectAll();
            QTest::keyClick(editor, Qt::Key_Backspace);
            Commit(editor);
        }
    }
    EXPECT_EQ(Column(kColumnAddress), (std::vector<std::string>{"no url", "no url"}));
    EXPECT_EQ(Column(kColumnStatus), (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(dialog->isVisible());  // Escape in the editor only ends the edit
}

TEST_F(MonitorDialogTest, AnEditedAddressStartsAfreshOnlyWhenItsTextChanged) {
    struct Case {
        const char* typed;  // nullptr: Escape
        const char* address;
        bool reset;
    };
    // A committed text equal to the old address keeps the status and fingerprint; any change, even
    // in letter case, clears both; an empty text and Escape keep everything.
    const Case cases[] = {
        {"http://a.test/Page", "http://a.test/Page", false},
        {"http://a.test/page", "http://a.test/page", true},  // letter case counts
        {"http://b.test/", "http://b.test/", true},
        {"", "http://a.test/Page", false},  // an emptied editor keeps the old address
        {nullptr, "http://a.test/Page", false},
    };
    Start({"http://a.test/Page"});
    StopChecking();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "(Escape)");
        // Each case starts from the same row: old address, status CHANGED and a filled
        // fingerprint, so a reset shows as both being cleared.
        sites.SetRowText(0, kColumnAddress, "http://a.test/Page");
        sites.SetRowText(0, kColumnStatus, "CHANGED");
        sites.SetFingerprint(0, std::make_shared<PageFingerprint>(FingerprintWords{1, 2, 3, 4}));
        Select({0});
        Click("editButton");
        QLineEdit* editor = OpenEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), "http://a.test/Page");
        if (c.typed) {
            editor->selectAll();
            QTest::keyClick(editor, Qt::Key_Backspace);
            QTest::keyClicks(editor, c.typed);
            Commit(editor);
        } else {
            QTest::keyClick(editor, Qt::Key_Escape);
        }
        EXPECT_EQ(sites.GetRowText(0, kColumnAddress), c.address);
        EXPECT_EQ(sites.GetRowText(0, kColumnStatus), c.reset ? "" : "CHANGED");
        // An emptied fingerprint goes with a cleared status in every case.
        EXPECT_EQ(sites.GetFingerprint(0)->IsEmpty(), c.reset);
    }
}

TEST_F(MonitorDialogTest, DeleteRemovesTheSelectedRowsAndNumbersTheRest) {
    Start({"http://0.test/", "http://1.test/", "http://2.test/", "http://3.test/", "http://4.test/",
           "http://5.test/"});
    // Rows loaded by Start show no number until a command renumbers the list.
    EXPECT_EQ(Column(kColumnNumber), std::vector<std::string>(6, ""));  // loaded rows
    Click("deleteButton");  // nothing selected: nothing goes, every row gets its number
    EXPECT_EQ(Column(kColumnNumber), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));

    // Rows 5, 0 and 2 all go in one click, and the three left are numbered 1 to 3 again.
    Select({5, 0, 2});
    Click("deleteButton");
    EXPECT_EQ(Column(kColumnAddress),
              (std::vector<std::string>{"http://1.test/", "http://3.test/", "http://4.test/"}));
    EXPECT_EQ(Column(kColumnNumber), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(MonitorDialogTest, TheListsMenuRunsTheRowCommandsAndADoubleClickAsksForDetails) {
    Start({"http://a.test/", "http://b.test/", "http://c.test/"});
    StopChecking();
    std::vector<std::string> asked;
    QObject::connect(dialog.get(), &MonitorDialog::DetailsRequested,
                     [&asked](const std::string& address) { asked.push_back(address); });
    // The centre of row b's address cell; the single click selects the row before the double-click
    // asks for its details.
    const QPoint rowB = List()->visualRect(sites.index(1, kColumnAddress)).center();
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, rowB);
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, rowB);
    EXPECT_EQ(asked, (std::vector<std::string>{"http://b.test/"}));
    EXPECT_EQ(OpenEditor(), nullptr) << "a double-click opens no address editor";

    const QPoint rowC = List()->visualRect(sites.index(2, kColumnAddress)).center();
    // The context menu event is sent straight to the viewport at row c; the menu it opens is a
    // popup, which is how activePopupWidget finds it.
    QContextMenuEvent request(QContextMenuEvent::Mouse, rowC,
                              List()->viewport()->mapToGlobal(rowC));
    QApplication::sendEvent(List()->viewport(), &request);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // The folder is made first so that save has somewhere to write the picture.
    QDir().mkpath(ORVALIS_SCREENSHOT_DIR);
    EXPECT_TRUE(menu->grab().save(ORVALIS_SCREENSHOT_DIR "/main-window-menu.png"));
    // Only c goes and b stays, though b was the row selected by the earlier clicks.
    menu->findChild<QAction*>("deleteAction")->trigger();
    menu->close();
    EXPECT_EQ(Column(kColumnAddress),
              (std::vector<std::string>{"http://a.test/", "http://b.test/"}));
}

TEST_F(MonitorDialogTest, AnImportAddsTheNewAddressesAsRowsOnlyOnceAgreedAndAnExportWritesThem) {
    Start({"http://a.test/"});
    StopChecking();
    test::TempDir temp;
    const std::string bookmarks = (temp.Path() / "bookmarks.html").string();
    // The file holds a nested folder, an address whose & is written as &amp;, and a second copy of
    // the address already in the list.
    std::ofstream(bookmarks) << "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n"
                                "<DT><H3>Clients</H3>\n<DL><p>\n"
                                "<DT><A HREF=\"http://b.test/?x=1&amp;y=2\">B</A>\n"
                                "<DT><A HREF=\"http://a.test/\">A again</A>\n"
                                "</DL><p>\n</DL><p>\n";
    // The first pass rejects the preview and the second agrees, so the rows checked after the loop
    // come from the second pass alone.
    for (const bool agree : {false, true}) {
        dialog->Transfer().ImportFrom(bookmarks);
        ImportDialog* preview = dialog->findChild<ImportDialog*>("importDialog");
        ASSERT_NE(preview, nullptr);
        // Waits up to 20 seconds for the preview to finish reading the file.
        ASSERT_TRUE(QTest::qWaitFor([preview] { return preview->Finished(); }, 20000));
        EXPECT_EQ(sites.CountRows(), 1) << "nothing is added before the user agrees";
        if (agree) {
            QTest::mouseClick(preview->findChild<QPushButton*>("addButton"), Qt::LeftButton);
        } else {
            preview->reject();
        }
        // Runs pending deferred deletions, so a preview closed in this pass is gone before the
        // next pass looks one up by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The &amp; comes out as a plain &, and a.test is not added a second time.
    EXPECT_EQ(Column(kColumnAddress),
              (std::vector<std::string>{"http://a.test/", "http://b.test/?x=1&y=2"}));
    EXPECT_EQ(Column(kColumnNumber)[1], "2");

    const std::string exported = (temp.Path() / "sites.txt").string();
    ASSERT_TRUE(dialog->Transfer().ExportTo(exported));
    // The export writes one address per line, each ending in a newline.
    EXPECT_EQ(test::ReadFile(exported), "http://a.test/\nhttp://b.test/?x=1&y=2\n");
}

TEST_F(MonitorDialogTest, InsertAndDeleteKeysActOnlyOnTheListItself) {
    Start({"http://a.test/", "http://b.test/"});
    Select({0});
    List()->setFocus();
    // Delete with the list focused removes the selected row, leaving b alone.
    QTest::keyClick(List(), Qt::Key_Delete);
    EXPECT_EQ(Column(kColumnAddress), (std::vector<std::string>{"http://b.test/"}));

    // Insert on the list adds a row and opens its editor, like New.
    QTest::keyClick(List(), Qt::Key_Insert);
    ASSERT_EQ(sites.CountRows(), 2);
    QLineEdit* editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    // Keys typed into the editor edit the text, not the list.
    QTest::keyClick(editor, Qt::Key_Home);
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClick(editor, Qt::Key_Insert);
    EXPECT_EQ(sites.CountRows(), 2);
    EXPECT_EQ(editor->text(), "ttp://");
    QTest::keyClick(editor, Qt::Key_Escape);

    QTest::keyClick(Button("newButton"), Qt::Key_Delete);  // keys elsewhere do nothing
    EXPECT_EQ(sites.CountRows(), 2);
}

TEST_F(MonitorDialogTest, ClearStatusKeepsOkAndEmptyStatusesOnly) {
    // Only "OK 10:11:12" and "OK" survive besides the empty status; "Ok 10:11:12" is cleared, so
    // the test for a kept status depends on letter case.
    const std::vector<std::string> before = {"OK 10:11:12",   "",        "SERVER DOWN",
                                             "WAS DOWN",      "CHANGED", "Page Not Found",
                                             "No Connection", "OK",      "Ok 10:11:12"};
    Start(std::vector<std::string>(before.size(), "http://a.test/"));
    StopChecking();
    for (std::size_t row = 0; row < before.size(); ++row) {
        sites.SetRowText(static_cast<int>(row), kColumnStatus, before[row]);
    }
    sites.SetFingerprint(4, std::make_shared<PageFingerprint>(FingerprintWords{7, 7, 7, 7}));
    Click("clearStatusButton");
    EXPECT_EQ(Column(kColumnStatus),
              (std::vector<std::string>{"OK 10:11:12", "", "", "", "", "", "", "OK", ""}));
    // Clearing touches the status text only; the CHANGED row keeps its fingerprint.
    EXPECT_FALSE(sites.GetFingerprint(4)->IsEmpty());
}

TEST_F(MonitorDialogTest, WebBrowserOpensTheSelectedAddressesInListOrder) {
    Start({"http://a.test/", "http://b.test/", "http://c.test/"});
    Click("webBrowserButton");
    // With nothing selected the button opens nothing.
    EXPECT_TRUE(desktop.opened.empty());
    // Rows picked as 2 then 0 still open as a then c.
    Select({2, 0});
    Click("webBrowserButton");
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{"http://a.test/", "http://c.test/"}));
}

TEST_F(MonitorDialogTest, EscapeAndEnterLeaveTheWindowAsItWas) {
    Start({"http://a.test/"});
    // Escape, Return and Enter go both to the window and to the focused list; afterwards the
    // window must still be shown, have its one row and have shown no message.
    for (QWidget* target : {static_cast<QWidget*>(dialog.get()), static_cast<QWidget*>(List())}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
    }
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(sites.CountRows(), 1);
    EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
}  // namespace orvalis
