/*
 * Tests the site table model behind the window's list: its cells, headers and flags, and how
 * inserts and deletes reach a view. It also checks that status changes made on another thread
 * reach the view only once the event loop runs, merged into one dataChanged span. For each test
 * the fixture installs its own Qt message handler, then wraps the model in
 * QAbstractItemModelTester in Warning mode, so tester complaints come in as log messages that Log
 * turns into failures. AddRows appends and numbers rows on the test's thread, then drains queued
 * notifications so that spies created afterwards count only what the test itself does.
 */
#include "shell/qt/site_table_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTreeView>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvalis {
namespace {

// Every model test runs under Qt's model tester; what it or the model reports goes into `logged`,
// and a complaint of the tester fails the test at once.
class SiteTableModelTest : public testing::Test {
   protected:
    // One logged Qt message, kept so a test can count the model's own reports by category and
    // severity.
    struct Message {
        std::string category;
        QtMsgType type;
        std::string text;
    };

    // The log is cleared under the lock because Log may also run on a checker thread. The handler
    // goes in before the tester is created, so anything the tester reports from its first checks
    // already passes through Log.
    void SetUp() override {
        {
            std::lock_guard lock(loggedMutex);
            logged.clear();
        }
        // The previous handler is kept so TearDown can put it back; without that, later suites
        // would keep logging into this fixture's static vector.
        previous_ = qInstallMessageHandler(&SiteTableModelTest::Log);
        tester.emplace(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override { qInstallMessageHandler(previous_); }

    // Warnings, criticals and fatals in the tester's category fail the running test, while its
    // debug and info output is only recorded. Every message is stored, whatever its category.
    static void Log(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        const std::string category = context.category ? context.category : "";
        if (category == "qt.modeltest" && type != QtDebugMsg && type != QtInfoMsg) {
            ADD_FAILURE() << "model tester: " << text.toStdString();
        }
        // The checker threads in the concurrent tests can log while the main thread does, so every
        // append takes the lock.
        std::lock_guard lock(loggedMutex);
        logged.push_back({category, type, text.toStdString()});
    }

    // The messages logged in `category` at `type`.
    static std::vector<std::string> Logged(const std::string& category, QtMsgType type) {
        // The matching texts are copied out under the lock, so the caller gets a vector that later
        // logging cannot change.
        std::lock_guard lock(loggedMutex);
        std::vector<std::string> texts;
        for (const Message& message : logged) {
            if (message.category == category && message.type == type) {
                texts.push_back(message.text);
            }
        }
        return texts;
    }

    // Each address is appended at CountRows(), so InsertRow returns its new index, and the number
    // column gets that index plus one. For example, the third address lands in row 2 with the text
    // "3".
    void AddRows(std::initializer_list<const char*> addresses) {
        for (const char* address : addresses) {
            const int row = model.InsertRow(model.CountRows(), address);
            model.SetRowText(row, kColumnNumber, std::to_string(row + 1));
        }
        // This delivers whatever the model queued while the rows were added, so spies made after
        // AddRows start at zero.
        QCoreApplication::processEvents();
    }

    SiteTableModel model;
    // Optional so it can be built in SetUp, after Log is installed.
    std::optional<QAbstractItemModelTester> tester;
    // Static because Log is installed as a plain function pointer and has no fixture to reach.
    static inline std::mutex loggedMutex;
    static inline std::vector<Message> logged;

   private:
    QtMessageHandler previous_ = nullptr;
};

TEST_F(SiteTableModelTest, CellsHeadersAndFlags) {
    AddRows({"http://a.test/", "http://b.test/", "http://c.test/"});
    model.SetRowText(1, kColumnStatus, "SERVER DOWN");
    // The row index is unused here; returning true marks the row as changed, so its status and
    // reason are kept and redrawn.
    model.UpdateRowsWithAddress("http://c.test/", [](int, SiteEntry& row) {
        row.status = "Page Not Found";
        row.reason = "certificate has expired (12 Dec 2026)";
        return true;
    });
    struct Case {
        int row, column, role;
        QVariant expected;
    };
    // An empty QVariant means the model gives no value for that role. Examples are no decoration
    // at all, and no accessible description for a status that has no reason behind it.
    const Case cases[] = {
        {0, kColumnAddress, Qt::DisplayRole, "http://a.test/"},
        {0, kColumnAddress, Qt::EditRole, "http://a.test/"},
        {1, kColumnNumber, Qt::DisplayRole, "2"},
        {1, kColumnStatus, Qt::DisplayRole, "SERVER DOWN"},
        {1, kColumnStatus, Qt::ToolTipRole, "SERVER DOWN"},
        {0, kColumnStatus, Qt::DisplayRole, ""},
        {0, kColumnAddress, Qt::DecorationRole, QVariant()},
        {1, kColumnStatus, Qt::AccessibleDescriptionRole, QVariant()},
        // A failed row's status cell tells why; the reason is in no cell of its own.
        {2, kColumnStatus, Qt::DisplayRole, "Page Not Found"},
        {2, kColumnStatus, Qt::ToolTipRole, "certificate has expired (12 Dec 2026)"},
        {2, kColumnStatus, Qt::AccessibleDescriptionRole, "certificate has expired (12 Dec 2026)"},
        {2, kColumnAddress, Qt::ToolTipRole, "http://c.test/"},
        {2, kColumnAddress, Qt::AccessibleDescriptionRole, QVariant()},
        {3, kColumnAddress, Qt::DisplayRole, QVariant()},  // no such row
        {0, 3, Qt::DisplayRole, QVariant()},               // no such column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
        // Row 3 and column 3 both lie outside the model, so index() is invalid and its data is an
        // empty QVariant.
        EXPECT_EQ(model.index(c.row, c.column).data(c.role), c.expected);
    }
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole), "Web Address");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole), "#");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole), "Status");
    // Only the address column can be edited in place; the number and status columns are written by
    // the model's own setters.
    EXPECT_TRUE(model.flags(model.index(0, kColumnAddress)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, kColumnNumber)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, kColumnStatus)) & Qt::ItemIsEditable);
}

TEST_F(SiteTableModelTest, InsertAndDeleteKeepTheViewsRowCountTrue) {
    QTreeView view;
    view.setModel(&model);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    AddRows({"http://a.test/", "http://c.test/"});
    EXPECT_EQ(model.InsertRow(1, "http://b.test/"), 1);
    // Positions outside 0..count append, and the return value is the index actually used. With
    // three rows, 99 gives 3; with four rows, -1 gives 4.
    EXPECT_EQ(model.InsertRow(99, "http://d.test/"), 3);  // outside 0..count appends
    EXPECT_EQ(model.InsertRow(-1, "http://e.test/"), 4);
    EXPECT_EQ(inserted.count(), 5);
    // The record is shared; the row holds one reference and the test another.
    auto record = std::make_shared<PageFingerprint>(FingerprintWords{1, 2, 3, 4});
    model.SetFingerprint(1, record);

    // Deleting row 1 takes its fingerprint with it and moves c.test up from row 2 to row 1, which
    // is why row 1 then has c's address and no fingerprint.
    model.DeleteRow(1);
    model.DeleteRow(7);  // no such row: nothing happens
    EXPECT_EQ(removed.count(), 1);
    // Five inserts minus the one real delete leaves four rows, seen the same way through the
    // view's model pointer.
    EXPECT_EQ(view.model()->rowCount(), 4);
    EXPECT_EQ(model.GetRowText(1, kColumnAddress), "http://c.test/");
    EXPECT_EQ(record->Read(), (FingerprintWords{1, 2, 3, 4}));  // a holder keeps the record
    EXPECT_EQ(model.GetFingerprint(1), nullptr);
}

TEST_F(SiteTableModelTest, ChangesFromTheCheckingThreadArriveAsOneNotification) {
    AddRows({"http://0.test/", "http://1.test/", "http://2.test/", "http://3.test/",
             "http://4.test/", "http://5.test/", "http://6.test/"});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Rows 2 and 4 change through UpdateRows, and row 5 is written twice through SetRowText. The
    // last UpdateRows changes nothing, so it adds nothing to the pending span.
    std::thread checker([&] {
        model.UpdateRows([](SiteEntry& row) {
            if (row.address != "http://2.test/" && row.address != "http://4.test/") {
                return false;
            }
            row.status = "SERVER DOWN";
            return true;
        });
        model.SetRowText(5, kColumnStatus, "OK 10:00:00");
        model.SetRowText(5, kColumnStatus, "OK 10:00:01");
        model.UpdateRows([](SiteEntry&) { return false; });
    });
    checker.join();
    EXPECT_EQ(changed.count(), 0);  // nothing reaches the view from the checker's thread

    QCoreApplication::processEvents();
    // One processEvents delivers the whole queue as a single dataChanged running from the first
    // changed row, 2, to the last, 5. Row 3 lies inside that span although nothing wrote it.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 5);
    EXPECT_EQ(model.index(4, kColumnStatus).data(), "SERVER DOWN");
    EXPECT_EQ(model.index(5, kColumnStatus).data(), "OK 10:00:01");

    model.SetRowText(5, kColumnStatus, "OK 10:00:01");  // the same text is no change
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(SiteTableModelTest, RowsFoundByAddressAreTheRowsTheViewRedraws) {
    AddRows(
        {"http://a.test/", "http://b.test/", "http://a.test/", "http://c.test/", "http://a.test/"});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    std::vector<int> visited;
    std::thread checker([&] {
        // Only rows whose address matches are visited, in ascending order: 0, 2 and 4.
        model.UpdateRowsWithAddress("http://a.test/", [&](int row, SiteEntry& entry) {
            visited.push_back(row);
            if (row == 0) {
                return false;  // left as it was: nothing to redraw
            }
            entry.status = "CHANGED";
            return true;
        });
    });
    checker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(visited, (std::vector<int>{0, 2, 4}));
    ASSERT_EQ(changed.count(), 1);
    // Row 0 returned false, so the span starts at row 2 rather than 0.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 4);
    EXPECT_EQ(model.index(2, kColumnStatus).data(), "CHANGED");
    // Row 3 has another address and was never visited, so its status stays empty.
    EXPECT_EQ(model.index(3, kColumnStatus).data(), "");
}

// Rows come and go only inside the notifications the view counts rows by, and those are the
// window's: an insert or delete from any other thread is refused and reported, and the view sees
// nothing change.
TEST_F(SiteTableModelTest, RowsAreInsertedAndDeletedOnTheWindowThreadOnly) {
    AddRows({"http://a.test/"});
    QTreeView view;
    view.setModel(&model);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // These start at values the refused calls never return, so the checks below see the -1 and
    // false the model actually gave.
    int insertedAt = 0;
    bool deleted = true;
    std::thread other([&] {
        insertedAt = model.InsertRow(1, "http://b.test/");
        deleted = model.DeleteRow(0);
    });
    other.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(insertedAt, -1);
    EXPECT_FALSE(deleted);
    // Each refused call reports one critical message in the model's category: one for the insert
    // and one for the delete.
    EXPECT_EQ(Logged("orvalis.sites", QtCriticalMsg).size(), 2u);
    EXPECT_EQ(reset.count() + inserted.count() + removed.count(), 0);
    EXPECT_EQ(view.model()->rowCount(), 1);
    EXPECT_EQ(model.CountRows(), 1);
    EXPECT_EQ(model.index(0, kColumnAddress).data(), "http://a.test/");

    EXPECT_TRUE(model.DeleteRow(0));  // the window's own delete goes through
    // The model is now empty, so a second delete of row 0 is refused and returns false.
    EXPECT_FALSE(model.DeleteRow(0));
    EXPECT_EQ(view.model()->rowCount(), 0);
}

// The window inserts, deletes and edits rows while the checker reads them and rewrites their
// statuses; the model tester watches every notification the view gets.
TEST_F(SiteTableModelTest, TheWindowEditsRowsWhileTheCheckerRewritesThem) {
    AddRows({"http://a.test/", "http://b.test/", "http://c.test/"});
    QTreeView view;
    view.setModel(&model);
    std::atomic<bool> done{false};
    std::thread checker([&] {
        // CountRows is read again on every pass because the window thread inserts and deletes at
        // the same time. A row index may therefore stop existing between the bound check and the
        // calls that use it.
        for (int i = 0; !done; ++i) {
            model.UpdateRows([i](SiteEntry& row) {
                row.status = "OK " + std::to_string(i);
                return true;
            });
            for (int row = 0; row < model.CountRows(); ++row) {
                model.GetRowText(row, kColumnAddress);
                model.GetFingerprint(row);
                const SiteEntry entry = model.CopyRow(row);
                model.SetRowText(row, kColumnStatus, "CHANGED");
                model.UpdateRowsWithAddress(entry.address, [](int, SiteEntry& same) {
                    same.status = "SERVER DOWN";
                    same.reason = "connection refused";
                    return true;
                });
            }
        }
    });
    // Each round inserts one row and deletes one, with processEvents between the steps. The
    // checker's queued changes are thus delivered between structural changes while the tester
    // watches.
    for (int round = 0; round < 300; ++round) {
        model.InsertRow(round % 4, "http://new.test/");
        QCoreApplication::processEvents();
        model.SetRowText(round % 3, kColumnAddress, "http://edited" + std::to_string(round) + "/");
        QCoreApplication::processEvents();
        model.DeleteRow(round % 3);
        QCoreApplication::processEvents();
    }
    done = true;
    checker.join();
    QCoreApplication::processEvents();
    // Three starting rows plus 300 inserts minus 300 deletes. Every delete finds its row, because
    // the count is 4 right after each insert.
    EXPECT_EQ(model.CountRows(), 3);
}

}  // namespace
}  // namespace orvalis
