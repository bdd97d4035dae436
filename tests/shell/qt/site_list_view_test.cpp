// The site list as drawn: long because selection, marks, repaint and tooltips each need the real
// view on screen.
#include "shell/qt/site_list_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleTableCellInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <array>
#include <memory>

#include "engine/site_entry.h"
#include "shell/qt/site_list_header.h"
#include "shell/qt/status_mark_delegate.h"
#include "support/qt/main_window_parts.h"

namespace orvalis {
namespace {

// Pixel columns of the header bar, top row first, as the bar's pictures give them.
using Stripe = std::array<QRgb, SiteListHeader::kBarHeight>;
constexpr Stripe kBar = {0x626262, 0xD0D0D0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                         0xFFFFFF, 0xFAFAFA, 0xF3F3F3, 0xEDEDED, 0xE6E6E6,
                         0xDFDFDF, 0xDADADA, 0xDDDDDD, 0xADADAD, 0x575757};
constexpr Stripe kFirstBorder = {0x5B5B5B, 0x5B5B5B, 0x5B5B5B, 0x5B5B5B, 0x5B5B5B,
                                 0x5B5B5B, 0x5B5B5B, 0x5A5A5A, 0x5A5A5A, 0x5B5B5B,
                                 0x5B5B5B, 0x5A5A5A, 0x5B5B5B, 0x5C5C5B, 0x5B5B59};
constexpr Stripe kFirstBar = {0x646464, 0xD1D1D1, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                              0xFEFEFE, 0xFAFAFA, 0xF3F3F3, 0xEBEBEB, 0xE4E4E4,
                              0xDDDDDD, 0xD7D7D7, 0xDCDAD9, 0xAEAEAD, 0x565A5D};
constexpr Stripe kEndBorder = {0x5A5A5A, 0x5A5A5A, 0x5A5A5A, 0x5A5A5A, 0x5A5A5A,
                               0x5A5A5A, 0x5A5A5A, 0x5A5A5A, 0x5A5A5A, 0x5A5A5A,
                               0x5A5A5A, 0x5A5A5A, 0x5A5A5A, 0x5A5A5A, 0x5A5A5A};
constexpr QRgb kBackground = 0xE6E6E6;
constexpr QRgb kSlate = 0x7878A0;

QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

QImage Grab(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The header's pixel column at x: `stripe` over the bar's rows, the plain background below.
void ExpectStripe(const QImage& header, int x, const Stripe& stripe, const char* what) {
    for (int y = 0; y < header.height(); ++y) {
        const QRgb expected = y < SiteListHeader::kBarHeight ? stripe[y] : kBackground;
        ASSERT_EQ(At(header, x, y), expected) << what << " at x " << x << ", row " << y;
    }
}

// Where a column's title put ink: the bar's pixels that differ from the bar inside the column.
struct Ink {
    int left = INT_MAX, right = -1, belowBar = 0;
    bool Any() const { return right >= 0; }
};

Ink TitleInk(const QImage& header, int left, int width) {
    Ink ink;
    for (int x = left + 2; x < left + width - 2; ++x) {
        for (int y = 0; y < header.height(); ++y) {
            const QRgb plain = y < SiteListHeader::kBarHeight ? kBar[y] : kBackground;
            if (At(header, x, y) == plain) {
                continue;
            }
            if (y >= SiteListHeader::kBarHeight) {
                ++ink.belowBar;
            }
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
        }
    }
    return ink;
}

// The last mark of a title, the run of inked pixel columns at its right end: its width and the
// rows it spans. An ellipsis ends in a dot; a letter is taller.
QSize LastMark(const QImage& header, const Ink& ink) {
    int top = INT_MAX, bottom = -1, x = ink.right;
    for (; x >= ink.left; --x) {
        bool inked = false;
        for (int y = 0; y < SiteListHeader::kBarHeight; ++y) {
            if (At(header, x, y) == kBar[y]) {
                continue;
            }
            inked = true;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        if (!inked) {
            break;
        }
    }
    return {ink.right - x, bottom - top + 1};
}

// The real main window over rows of our own; nothing is checked, no thread runs.
class SiteListViewTest : public ::testing::Test, protected test::MainWindowParts {
   protected:
    SiteListViewTest() {
        Make({});
        const char* rows[][2] = {{"http://www.example.com/", "OK"},
                                 {"http://shop.example.net/catalogue/index.html", ""},
                                 {"http://news.example.org/", "CHANGED"},
                                 {"http://mail.example.com/login", ""},
                                 {"http://down.example.com/", "SERVER DOWN"}};
        for (const auto& row : rows) {
            const int at = sites.InsertRow(sites.CountRows(), row[0]);
            sites.SetRowText(at, kColumnNumber, std::to_string(at + 1));
            sites.SetRowText(at, kColumnStatus, row[1]);
        }
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QCoreApplication::processEvents();
    }

    QTreeView* List() { return dialog->SiteListView(); }
    QHeaderView* Header() { return List()->header(); }
    int Left(int column) { return Header()->sectionViewportPosition(column); }
    int Right(int column) { return Left(column) + Header()->sectionSize(column); }
    QRect Row(int row) { return List()->visualRect(sites.index(row, kColumnAddress)); }
    bool HasMark(int row) {
        return StatusMarkDelegate::MarkColour(sites.GetRowText(row, kColumnStatus)).has_value();
    }

    void Select(std::initializer_list<int> rows) {
        List()->clearSelection();
        for (int row : rows) {
            List()->selectionModel()->select(
                sites.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // A drag of a header column with the mouse, as the user moves it.
    void DragColumn(int column, int toX) {
        QWidget* target = Header()->viewport();
        const QPoint from((Left(column) + Right(column)) / 2, Header()->height() / 2);
        const QPoint to(toX, from.y());
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
            QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held,
                              Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int step = 1; step <= 8; ++step) {
            send(QEvent::MouseMove, from + (to - from) * step / 8, Qt::LeftButton);
        }
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
        QCoreApplication::processEvents();
    }

    void SaveScreenshot(const char* name) {
        QDir().mkpath(ORVALIS_SCREENSHOT_DIR);
        EXPECT_TRUE(dialog->grab().save(QString(ORVALIS_SCREENSHOT_DIR "/") + name));
    }
};

TEST_F(SiteListViewTest, HeaderBarIsDrawnFromThePicturesAcrossEveryColumn) {
    const QImage header = Grab(Header());
    ASSERT_GT(header.height(), SiteListHeader::kBarHeight);
    const int address = Left(kColumnAddress);
    const int status = Left(kColumnStatus);
    // "#" is one pixel wide and shown first; "Web Address" and "Status" follow it.
    ASSERT_EQ(Left(kColumnNumber), 0);
    ASSERT_EQ(address, 1);
    const struct {
        int x;
        const Stripe& stripe;
        const char* what;
    } cases[] = {
        {0, kEndBorder, "the end of \"#\" over the start of the first column"},
        {1, kFirstBar, "the start of the first column"},
        {address + 1, kBar, "the bar after the first column's start"},
        {address + 4, kBar, "the bar under \"Web Address\""},
        {Right(kColumnAddress) - 2, kBar, "the end of \"Web Address\""},
        {Right(kColumnAddress) - 1, kEndBorder, "the dark line ending \"Web Address\""},
        {status, kEndBorder, "the dark line before \"Status\""},
        {status + 1, kBar, "the bar at the start of \"Status\""},
        {status + 5, kBar, "the bar under \"Status\""},
        {Right(kColumnStatus) - 2, kBar, "the end of \"Status\""},
        {Right(kColumnStatus) - 1, kEndBorder, "the dark line ending \"Status\""},
    };
    // The last column takes the rest of the width: no unfinished bar after it.
    ASSERT_EQ(header.width(), Right(kColumnStatus));
    for (const auto& c : cases) {
        ExpectStripe(header, c.x, c.stripe, c.what);
    }

    // Titles: black, on the bar and not below it, centred in their columns.
    for (int column : {kColumnAddress, kColumnStatus}) {
        const Ink ink = TitleInk(header, Left(column), Header()->sectionSize(column));
        ASSERT_TRUE(ink.Any()) << "no title in column " << column;
        EXPECT_EQ(ink.belowBar, 0) << "column " << column;
        EXPECT_NEAR((ink.left + ink.right) / 2.0, (Left(column) + Right(column) - 1) / 2.0, 2.0)
            << "column " << column;
    }
}

TEST_F(SiteListViewTest, TheLeftBorderFollowsWhicheverColumnIsShownFirst) {
    // The user drags "Web Address", the list's first column in the model, behind "Status".
    DragColumn(kColumnAddress, Right(kColumnStatus) - 2);
    ASSERT_EQ(Header()->visualIndex(kColumnAddress), 2) << "the drag did not move the column";
    QImage header = Grab(Header());
    ExpectStripe(header, 0, kEndBorder, "the bar's edge");
    ExpectStripe(header, Left(kColumnAddress) - 1, kEndBorder, "the dark line ending \"Status\"");
    ExpectStripe(header, Left(kColumnAddress) + 1, kBar, "the start of \"Web Address\"");
    ExpectStripe(header, Right(kColumnAddress) - 1, kEndBorder, "the end of \"Web Address\"");
    SaveScreenshot("list-dragged-column.png");

    // With a wide column in front, its start shows the dark left border and its own gradient.
    Header()->moveSection(Header()->visualIndex(kColumnStatus), 0);
    ASSERT_EQ(Left(kColumnStatus), 0);
    header = Grab(Header());
    ExpectStripe(header, 0, kFirstBorder, "the dark left border of the column now first");
    ExpectStripe(header, 1, kFirstBar, "the start of the column now first");
    ExpectStripe(header, 2, kBar, "the bar after it");
}

TEST_F(SiteListViewTest, TitleTooLongForItsColumnEndsInAnEllipsis) {
    // Table: the width of "Status" and whether its title has to be cut.
    const struct {
        int width;
        bool cut;
    } cases[] = {{140, false}, {30, true}};
    // Narrowed by hand, as the user can once it is no longer the last column shown.
    Header()->setStretchLastSection(false);
    for (const auto& c : cases) {
        Header()->resizeSection(kColumnStatus, c.width);
        QCoreApplication::processEvents();
        const QImage header = Grab(Header());
        const Ink ink = TitleInk(header, Left(kColumnStatus), c.width);
        ASSERT_TRUE(ink.Any()) << c.width;
        const QSize mark = LastMark(header, ink);
        const bool endsInDot = mark.width() <= 3 && mark.height() <= 3;
        EXPECT_EQ(endsInDot, c.cut)
            << "width " << c.width << ": last mark " << mark.width() << " x " << mark.height();
        if (c.cut) {  // a cut title fills its column
            EXPECT_LE(ink.left, Left(kColumnStatus) + 4);
        }
        // Nothing of the title leaks past its column: the bar beyond it is plain.
        ExpectStripe(header, Right(kColumnStatus) + 3, kBar, "the bar past the column");
    }
}

TEST_F(SiteListViewTest, SelectedRowsAreLightGreyOnSlateWithOrWithoutFocus) {
    Select({1, 3});
    const struct {
        bool focused;
        const char* screenshot;
    } cases[] = {{true, "list-selection.png"}, {false, nullptr}};
    for (const auto& c : cases) {
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        if (c.focused) {
            List()->setFocus();
            List()->setCurrentIndex(sites.index(3, kColumnAddress));
            Select({1, 3});
        } else {
            dialog->findChild<QPushButton*>("newButton")->setFocus();
        }
        QCoreApplication::processEvents();
        ASSERT_EQ(List()->hasFocus(), c.focused);
        const QImage rows = Grab(List()->viewport());
        const int end = std::min(rows.width(), Right(kColumnStatus));

        for (int row = 0; row < sites.CountRows(); ++row) {
            const bool selected = row == 1 || row == 3;
            const QRect band = Row(row);
            int textPixels = 0;
            for (int y = band.top(); y <= band.bottom(); ++y) {
                for (int x = 0; x < end; ++x) {
                    if (HasMark(row) && x >= Left(kColumnStatus) &&
                        x < Left(kColumnStatus) + StatusMarkDelegate::kMarkRoom) {
                        continue;  // the status mark has colours of its own
                    }
                    const QRgb p = At(rows, x, y);
                    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
                    // Every pixel lies between the row's background and its text colour: no
                    // highlight, no focus frame of the style's.
                    if (selected) {
                        ASSERT_TRUE(r == g && r >= 120 && r <= 230 && b >= 160 && b <= 230 &&
                                    std::abs((b - 160) * 110 - (r - 120) * 70) <= 110 * 2)
                            << "row " << row << " at " << x << "," << y << ": " << std::hex << p;
                        textPixels += p == kBackground;
                    } else {
                        ASSERT_TRUE(r == g && g == b)
                            << "row " << row << " at " << x << "," << y << ": " << std::hex << p;
                        textPixels += r < 0x40;
                    }
                }
            }
            EXPECT_GT(textPixels, 0) << "row " << row << " shows no text";
            if (sites.GetRowText(row, kColumnStatus).empty()) {
                EXPECT_EQ(At(rows, end - 2, band.center().y()), selected ? kSlate : kBackground)
                    << "row " << row;
            }
            if (rows.width() > Right(kColumnStatus)) {  // past the last column: no selection
                EXPECT_EQ(At(rows, rows.width() - 1, band.center().y()), kBackground);
            }
        }
        EXPECT_EQ(At(rows, 0, rows.height() - 1), kBackground) << "below the rows";
        EXPECT_EQ(List()->selectionModel()->selectedRows().size(), 2) << "still selected";
        if (c.screenshot) {
            SaveScreenshot(c.screenshot);
        }
    }
}

TEST_F(SiteListViewTest, AChangedStatusRepaintsOnlyItsRowAndOnlyWhenShown) {
    while (sites.CountRows() < 500) {
        sites.InsertRow(sites.CountRows(), "http://example.com/");
    }
    // What the list is asked to repaint, seen from its viewport.
    struct PaintRecorder : QObject {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                painted += static_cast<QPaintEvent*>(event)->region();
            }
            return false;
        }
    } recorder;
    List()->viewport()->installEventFilter(&recorder);
    // The list lays out and paints its new rows, taking as long as the machine takes: done once
    // a stretch goes by with nothing painted.
    QElapsedTimer settling;
    settling.start();
    do {
        recorder.painted = {};
        QTest::qWait(50);
    } while (!recorder.painted.isEmpty() && settling.elapsed() < 10000);
    ASSERT_TRUE(recorder.painted.isEmpty()) << "the list never stopped painting";
    ASSERT_FALSE(Row(400).intersects(List()->viewport()->rect())) << "row 400 is shown";

    for (int row : {2, 400}) {
        recorder.painted = {};
        sites.SetRowText(row, kColumnStatus, "WAS DOWN");
        sites.FlushChanges();
        const QRect band(0, Row(row).top(), List()->viewport()->width(), Row(row).height());
        if (band.intersects(List()->viewport()->rect())) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !recorder.painted.isEmpty(); }, 10000))
                << "row " << row;
            QTest::qWait(50);  // any further repaint the change asked for
            EXPECT_TRUE(band.contains(recorder.painted.boundingRect()))
                << "row " << row << " repainted more than itself";
        } else {
            QTest::qWait(50);
            EXPECT_TRUE(recorder.painted.isEmpty()) << "row " << row << " is not in view";
        }
    }
}

// A failed row's status cell says why it failed: as its tooltip to the eye and as its
// description to a screen reader; a row that is fine again says nothing more.
TEST_F(SiteListViewTest, AFailedRowsStatusCellTellsWhy) {
    const int row = 4;  // the last row, so the tooltip covers no other row in the picture
    const std::string address = "http://down.example.com/";
    sites.SetRowText(row, kColumnStatus, "OK 09:00:00");
    updates.ClassifyFailure(address, true, "HTTP 500 Internal Server Error");
    sites.FlushChanges();
    const QModelIndex cell = sites.index(row, kColumnStatus);
    ASSERT_EQ(cell.data().toString(), "Page Not Found");

    // The tooltip, as the list shows it when the pointer rests on the cell.
    List()->scrollTo(cell);
    // Near the start of the cell, where a person reads the status; the last column reaches the
    // window's right edge.
    const QRect cellRect = List()->visualRect(cell);
    const QPoint at(cellRect.left() + 40, cellRect.center().y());
    QHelpEvent rest(QEvent::ToolTip, at, List()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(List()->viewport(), &rest);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "HTTP 500 Internal Server Error");

    // The same words through the accessibility interface a screen reader reads.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(List());
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->tableInterface(), nullptr);
    QAccessibleInterface* statusCell = list->tableInterface()->cellAt(row, kColumnStatus);
    ASSERT_NE(statusCell, nullptr);
    EXPECT_EQ(statusCell->text(QAccessible::Name), "Page Not Found");
    EXPECT_EQ(statusCell->text(QAccessible::Description), "HTTP 500 Internal Server Error");

    // The window with the tooltip over it, for a person to look at.
    QWidget* tip = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible()) {
            tip = widget;
        }
    }
    ASSERT_NE(tip, nullptr);
    QImage picture = dialog->grab().toImage();
    const QRect tipInPicture(tip->pos() - dialog->mapToGlobal(QPoint(0, 0)), tip->size());
    EXPECT_TRUE(picture.rect().contains(tipInPicture)) << "the picture would cut the tooltip off";
    {
        QPainter painter(&picture);
        painter.drawPixmap(tipInPicture.topLeft(), tip->grab());
    }
    QDir().mkpath(ORVALIS_SCREENSHOT_DIR);
    EXPECT_TRUE(picture.save(ORVALIS_SCREENSHOT_DIR "/failed-row-tooltip.png"));
    QToolTip::hideText();

    updates.MarkOk(address);
    sites.FlushChanges();
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), cell.data().toString());
    EXPECT_EQ(cell.data(Qt::AccessibleDescriptionRole), QVariant());
    EXPECT_EQ(list->tableInterface()->cellAt(row, kColumnStatus)->text(QAccessible::Description),
              "");
}

}  // namespace
}  // namespace orvalis
