// The main window's look: the status marks, the last column's width and a window that grows.
#include <gtest/gtest.h>

#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <map>

#include "shell/qt/status_mark_delegate.h"
#include "support/qt/main_window_parts.h"

namespace orvalis {
namespace {

// The pixel expected on an unselected row, compared after the grab is converted to RGB32.
constexpr QRgb kBackground = 0xFFE6E6E6;
// The pixel expected on the selected row in the same comparisons.
constexpr QRgb kSlate = 0xFF7878A0;

class WindowLook : public ::testing::Test, protected test::MainWindowParts {
   protected:
    // The window started over an empty profile with the checker stopped, so nothing changes the
    // rows a test sets.
    void Start() {
        // Settings are written to the store first so Initialize reads them. The checker is stopped
        // and joined so nothing rewrites the test's rows, and the dialog is shown and exposed so
        // grabs hold painted pixels.
        SaveSettings(store, settings);
        Make();
        ASSERT_TRUE(Initialize(CommandLine{}));
        checker->RequestStop();
        checker->Join();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    QTreeView* List() { return dialog->SiteListView(); }
    // The status column's left edge in viewport coordinates, the same coordinates as the viewport
    // grab.
    int StatusLeft() { return List()->header()->sectionViewportPosition(kColumnStatus); }

    void SaveScreenshot(const char* name) {
        // The directory comes from the build definition and is created if absent.
        QDir().mkpath(ORVALIS_SCREENSHOT_DIR);
        EXPECT_TRUE(dialog->grab().save(QString(ORVALIS_SCREENSHOT_DIR "/") + name));
    }
};

TEST_F(WindowLook, EachStatusHasAMarkInItsColourSelectedOrNot) {
    Start();
    const struct {
        const char* status;
        std::optional<QRgb> mark;
    } rows[] = {
        {"SERVER DOWN", StatusMarkDelegate::kDown},
        {"CHANGED", StatusMarkDelegate::kAttention},
        {"WAS DOWN", StatusMarkDelegate::kAttention},
        {"No Connection", StatusMarkDelegate::kFailed},
        {"Page Not Found", StatusMarkDelegate::kFailed},
        {"OK 10:11:12", StatusMarkDelegate::kOk},
        {"", std::nullopt},
        {"SERVER DOWN", StatusMarkDelegate::kDown},  // selected
    };
    for (const auto& row : rows) {
        const int at = sites.InsertRow(sites.CountRows(), "http://site.test/");
        sites.SetRowText(at, kColumnNumber, std::to_string(at + 1));
        // The status text alone decides the mark colour, and an empty status gets no mark.
        sites.SetRowText(at, kColumnStatus, row.status);
    }
    // The last row, index 7, is the one selected.
    const int selected = static_cast<int>(std::size(rows)) - 1;
    List()->selectionModel()->select(sites.index(selected, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCoreApplication::processEvents();
    const QImage image = List()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);

    // The mark's centre lies half the mark room to the right of the status column's left edge.
    const int markX = StatusLeft() + StatusMarkDelegate::kMarkRoom / 2;
    for (int row = 0; row <= selected; ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row << " \"" << rows[row].status << "\"");
        const QRect band = List()->visualRect(sites.index(row, kColumnStatus));
        // For an empty status there is no mark, so value_or expects the row's own colour at the
        // centre.
        const QRgb centre = image.pixel(markX, band.center().y());
        const QRgb rowColour = row == selected ? kSlate : kBackground;
        EXPECT_EQ(centre, rows[row].mark.value_or(rowColour)) << std::hex << centre;
        // The row keeps its own colour around the mark and after the text.
        EXPECT_EQ(image.pixel(StatusLeft() + 1, band.top() + 1), rowColour);
        EXPECT_EQ(image.pixel(image.width() - 2, band.center().y()), rowColour);
    }
    SaveScreenshot("status-marks.png");
}

TEST_F(WindowLook, AGrownWindowGivesTheListTheRoomAndKeepsTheButtonsAtTheirEdges) {
    Start();
    const QSize laidOut = dialog->size();
    EXPECT_EQ(dialog->minimumSize(), laidOut);  // the laid-out size is also the smallest
    std::map<QString, QRect> before;
    // Direct children are recorded by object name, so after the resize each one can be compared
    // with where it was.
    for (QWidget* child : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        before[child->objectName()] = child->geometry();
    }
    const QSize grow(220, 160);
    dialog->resize(laidOut + grow);
    QCoreApplication::processEvents();

    // Table: each control and how far it moves with the right and the bottom edge.
    const struct {
        const char* name;
        bool right;
        bool bottom;
    } buttons[] = {
        {"newButton", false, false},       {"editButton", false, false},
        {"deleteButton", false, false},    {"distributeButton", true, false},
        {"helpButton", true, false},       {"clearStatusButton", false, true},
        {"webBrowserButton", false, true}, {"settingsButton", false, true},
        {"freeGiftButton", true, true},    {"hideToTrayButton", true, true},
    };
    // A control tied to the right or bottom edge moves by the whole growth on that axis. With
    // (220, 160), hideToTrayButton moves by (220, 160), distributeButton by (220, 0), and
    // newButton stays.
    for (const auto& b : buttons) {
        auto* button = dialog->findChild<QPushButton*>(b.name);
        ASSERT_NE(button, nullptr) << b.name;
        const QRect was = before.at(b.name);
        EXPECT_EQ(button->geometry(),
                  was.translated(b.right ? grow.width() : 0, b.bottom ? grow.height() : 0))
            << b.name;
    }
    const QRect list = before.at("siteList");
    // The list takes all of the growth, and the status column stretches to end exactly at the
    // viewport's right edge.
    EXPECT_EQ(List()->geometry(), list.adjusted(0, 0, grow.width(), grow.height()));
    const QHeaderView* header = List()->header();
    EXPECT_EQ(header->sectionViewportPosition(kColumnStatus) + header->sectionSize(kColumnStatus),
              header->viewport()->width());
    for (int i = 0; i < 3; ++i) {
        const int at = sites.InsertRow(sites.CountRows(), "http://grown.test/" + std::to_string(i));
        sites.SetRowText(at, kColumnNumber, std::to_string(at + 1));
        sites.SetRowText(at, kColumnStatus, i == 0 ? "SERVER DOWN" : "OK 10:11:12");
    }
    QCoreApplication::processEvents();
    SaveScreenshot("grown-window.png");

    // Smaller than laid out is not possible.
    dialog->resize(laidOut - QSize(100, 100));
    // The minimum size equals the laid-out size, so a smaller resize is clamped back to it.
    EXPECT_EQ(dialog->size(), laidOut);
}

TEST_F(WindowLook, SizeAndPlaceAreStoredOnlyOnceTheSizeChangedAndComeBackAtTheNextStart) {
    Start();
    const QSize laidOut = dialog->size();
    // Closing an unresized window stores none of the four keys, even though it was moved by
    // nothing.
    CloseWindow();
    for (const char* name : {"WindowX", "WindowY", "WindowWidth", "WindowHeight"}) {
        EXPECT_FALSE(store.Contains("Settings", name)) << name << " stored for an unchanged window";
    }

    Start();
    dialog->resize(laidOut + QSize(120, 80));
    dialog->move(40, 30);
    QCoreApplication::processEvents();
    const QPoint place = dialog->pos();
    CloseWindow();
    // Width and height are stored as the laid-out size plus the growth, here 120 and 80.
    EXPECT_EQ(store.ReadInt("Settings", "WindowWidth", 0),
              static_cast<unsigned>(laidOut.width() + 120));
    EXPECT_EQ(store.ReadInt("Settings", "WindowHeight", 0),
              static_cast<unsigned>(laidOut.height() + 80));
    EXPECT_EQ(store.ReadInt("Settings", "WindowX", 0), static_cast<unsigned>(place.x()));

    // Start saves the settings and initializes over the same store, so the stored size and place
    // are applied.
    Start();  // the same profile, as at the next start
    EXPECT_EQ(dialog->size(), laidOut + QSize(120, 80));
    EXPECT_EQ(dialog->pos(), place);
}

}  // namespace
}  // namespace orvalis
