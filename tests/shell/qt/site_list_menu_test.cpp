/*
 * Tests SiteListMenu on a real, shown QTreeView over three address rows, with every command
 * replaced by a lambda that appends its name to `ran`. Each test checks which commands ran, and
 * for Details which row it received. MenuAt builds and returns the menu for a viewport point,
 * which lets the tests read its actions without showing it. The double-click and keyboard tests
 * instead send real events and find the popup the menu opened.
 */
#include "shell/qt/site_list_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <string>
#include <vector>

namespace orvalis {
namespace {

class SiteListMenuTest : public ::testing::Test {
   protected:
    // The view must be exposed before the tests start, because RowCentre depends on the row
    // geometry that the layout gives a shown view.
    void SetUp() override {
        for (const char* address : {"http://a.test/", "http://b.test/", "http://c.test/"}) {
            model.appendRow(new QStandardItem(address));
        }
        view.setModel(&model);
        // Extended row selection allows the selection of several rows that the
        // inside-the-selection test relies on.
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.resize(400, 200);
        SiteListMenuCommands commands;
        commands.details = [this](int row) { ran.push_back("details " + std::to_string(row)); };
        commands.edit = [this] { ran.push_back("edit"); };
        commands.remove = [this] { ran.push_back("delete"); };
        commands.webBrowser = [this] { ran.push_back("web browser"); };
        commands.clearStatus = [this] { ran.push_back("clear status"); };
        commands.importSites = [this] { ran.push_back("import"); };
        commands.exportSites = [this] { ran.push_back("export"); };
        menu = new SiteListMenu(&view, commands);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // This is the centre of the row's first cell in viewport coordinates, the coordinate space
    // MenuAt and the mouse events use.
    QPoint RowCentre(int row) { return view.visualRect(model.index(row, 0)).center(); }

    QStandardItemModel model;
    QTreeView view;
    SiteListMenu* menu = nullptr;
    std::vector<std::string> ran;
};

TEST_F(SiteListMenuTest, OffersDetailsForTheRowUnderThePointerThenTheRowCommands) {
    view.selectionModel()->select(model.index(0, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The unique_ptr deletes each returned menu at the end of the test.
    std::unique_ptr<QMenu> shown(menu->MenuAt(RowCentre(2)));
    ASSERT_NE(shown, nullptr);
    QStringList texts;
    for (QAction* action : shown->actions()) {
        texts << action->text();
    }
    // Each empty part between two bars is a separator: one after Details and one before the import
    // and export commands.
    EXPECT_EQ(texts.join('|').toStdString(),
              "Details\u2026||Edit|Delete|Web Browser|Clear Status||Import sites\u2026|Export "
              "sites\u2026");
    EXPECT_EQ(shown->defaultAction()->objectName(), "detailsAction");
    // A right click on an unselected row selects it alone, so the commands act on what was
    // clicked.
    EXPECT_EQ(view.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view.currentIndex().row(), 2);

    // Details receives row 2, the row clicked, not row 0, which was selected before the click.
    shown->findChild<QAction*>("detailsAction")->trigger();
    shown->findChild<QAction*>("deleteAction")->trigger();
    EXPECT_EQ(ran, (std::vector<std::string>{"details 2", "delete"}));

    QDir().mkpath(ORVALIS_SCREENSHOT_DIR);
    EXPECT_TRUE(shown->grab().save(ORVALIS_SCREENSHOT_DIR "/site-list-menu.png"));
}

TEST_F(SiteListMenuTest, ARightClickInsideTheSelectionKeepsIt) {
    view.selectionModel()->select(QItemSelection(model.index(0, 0), model.index(1, 0)),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    std::unique_ptr<QMenu> shown(menu->MenuAt(RowCentre(1)));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(view.selectionModel()->selectedRows().size(), 2);
    // Below the rows only the list's own commands are offered, and the selection stays.
    std::unique_ptr<QMenu> below(menu->MenuAt(QPoint(5, view.viewport()->height() - 2)));
    ASSERT_NE(below, nullptr);
    // Only Import and Export are offered here, with no separators and no row commands.
    ASSERT_EQ(below->actions().size(), 2);
    EXPECT_EQ(below->actions()[0]->objectName(), "importAction");
    EXPECT_EQ(view.selectionModel()->selectedRows().size(), 2);
    below->actions()[1]->trigger();
    EXPECT_EQ(ran, (std::vector<std::string>{"export"}));
}

TEST_F(SiteListMenuTest, ADoubleClickOnARowOpensItsDetails) {
    // A double-click is a click and a second press, as the window system delivers it.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, RowCentre(1));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, RowCentre(1));
    // The first click runs no command, and the double-click opens Details exactly once.
    EXPECT_EQ(ran, (std::vector<std::string>{"details 1"}));
}

TEST_F(SiteListMenuTest, TheMenuKeyAndShiftF10OpenTheMenuAtTheCurrentRow) {
    // The window system turns the Menu key into a context menu request at the current row's
    // place; Shift+F10 arrives as a key press.
    const auto menuKey = [this] {
        QContextMenuEvent request(QContextMenuEvent::Keyboard, RowCentre(1),
                                  view.viewport()->mapToGlobal(RowCentre(1)));
        QApplication::sendEvent(view.viewport(), &request);
    };
    const auto shiftF10 = [this] {
        QTest::keyClick(view.windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    };
    // The same steps run for both ways of asking, so each must open the menu at row 1.
    for (const auto& press : {std::function<void()>(menuKey), std::function<void()>(shiftF10)}) {
        // The current row and the focus are set again each time because a keyboard request opens
        // at the current row of the focused view.
        view.setCurrentIndex(model.index(1, 0));
        view.activateWindow();
        view.setFocus();
        press();
        QMenu* shown = nullptr;
        // The popup opens through the event loop rather than inside press(), so the test waits for
        // it to become the active popup.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return shown != nullptr;
        }));
        EXPECT_EQ(shown->objectName(), "siteListMenu");
        shown->findChild<QAction*>("detailsAction")->trigger();
        // Closing the popup lets the next pass find only the menu its own key press opened.
        shown->close();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"details 1", "details 1"}));
}

}  // namespace
}  // namespace orvalis
