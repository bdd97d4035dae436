/*
 * Tests MemorySiteList, a list of SiteEntry rows with address, number and status text reached
 * through column constants, plus a shared fingerprint record. Rows keep insertion order. An
 * out-of-range or negative insert index appends. Out-of-range reads return empty and out-of-range
 * writes are ignored. UpdateRows and UpdateRowsWithAddress visit rows through a callback that
 * returns true when it changed the entry. The per-address lookup must stay in step with a plain
 * scan through every kind of change.
 */
#include "engine/memory_site_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace orvalis {
namespace {

TEST(MemorySiteList, RowsKeepOrderAndColumnsStaySeparate) {
    MemorySiteList list;
    // InsertRow returns the index the row ended up at.
    EXPECT_EQ(list.InsertRow(0, "http://b/"), 0);
    EXPECT_EQ(list.InsertRow(0, "http://a/"), 0);
    // Index 99 is past the end, so the row is appended at 2. Index -1 on the next line appends at
    // 3.
    EXPECT_EQ(list.InsertRow(99, "http://c/"), 2);
    EXPECT_EQ(list.InsertRow(-1, "http://d/"), 3);
    ASSERT_EQ(list.CountRows(), 4);
    EXPECT_EQ(list.GetRowText(0, kColumnAddress), "http://a/");
    EXPECT_EQ(list.GetRowText(1, kColumnAddress), "http://b/");
    // A new row has empty number and status text and no fingerprint record.
    EXPECT_EQ(list.GetRowText(0, kColumnNumber), "");
    EXPECT_EQ(list.GetRowText(0, kColumnStatus), "");
    EXPECT_EQ(list.GetFingerprint(0), nullptr);

    list.SetRowText(1, kColumnStatus, "CHANGED");
    list.SetRowText(1, kColumnNumber, "2");
    EXPECT_EQ(list.GetRowText(1, kColumnStatus), "CHANGED");
    EXPECT_EQ(list.GetRowText(1, kColumnNumber), "2");
    EXPECT_EQ(list.GetRowText(1, kColumnAddress), "http://b/");

    auto record = std::make_shared<PageFingerprint>();
    list.SetFingerprint(1, record);
    // The copy carries every column and the same shared record pointer, not a new record.
    const SiteEntry copy = list.CopyRow(1);
    EXPECT_EQ(copy.address, "http://b/");
    EXPECT_EQ(copy.number, "2");
    EXPECT_EQ(copy.status, "CHANGED");
    EXPECT_EQ(copy.fingerprint, record);

    // After the delete, later rows move up by one.
    EXPECT_TRUE(list.DeleteRow(0));
    EXPECT_EQ(list.CountRows(), 3);
    EXPECT_EQ(list.GetRowText(0, kColumnAddress), "http://b/");
}

TEST(MemorySiteList, OutOfRangeRowsReadEmptyAndIgnoreWrites) {
    MemorySiteList list;
    for (int i = 0; i < 5; ++i) {
        list.InsertRow(i, "http://x/");
    }
    // 5 and 6 lie past the last row, and -1 is below the first.
    for (int row : {5, 6, -1}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(list.GetRowText(row, kColumnAddress), "");
        EXPECT_EQ(list.GetRowText(row, kColumnStatus), "");
        EXPECT_EQ(list.GetFingerprint(row), nullptr);
        const SiteEntry copy = list.CopyRow(row);
        EXPECT_EQ(copy.address, "");
        EXPECT_EQ(copy.fingerprint, nullptr);
        list.SetRowText(row, kColumnStatus, "CHANGED");
        list.SetFingerprint(row, std::make_shared<PageFingerprint>());
        EXPECT_FALSE(list.DeleteRow(row));
    }
    EXPECT_EQ(list.GetRowText(0, 3), "");
    // None of the ignored writes or deletes changed the row count.
    EXPECT_EQ(list.CountRows(), 5);
    // All statuses are still empty because the out-of-range writes were ignored, so the callback
    // reports no change for any row.
    list.UpdateRows([](SiteEntry& e) { return !e.status.empty(); });
}

// The row holds its record through a shared_ptr, so a holder keeps the record usable after the row
// is gone.
TEST(MemorySiteList, RecordOutlivesItsDeletedRow) {
    MemorySiteList list;
    list.InsertRow(0, "http://a/");
    list.SetFingerprint(0, std::make_shared<PageFingerprint>());
    std::shared_ptr<PageFingerprint> held = list.GetFingerprint(0);
    list.DeleteRow(0);
    held->Write({1, 2, 3, 4});
    EXPECT_EQ(held->Read(), (FingerprintWords{1, 2, 3, 4}));
    EXPECT_EQ(list.GetFingerprint(0), nullptr);
}

TEST(MemorySiteList, UpdateRowsVisitsEveryRowAtomically) {
    MemorySiteList list;
    for (const char* a : {"http://a/", "http://A/", "http://a/"}) {
        list.InsertRow(-1, a);
    }
    list.UpdateRows([](SiteEntry& e) {
        if (e.address != "http://a/") {
            return false;
        }
        e.status = "CHANGED";
        return true;
    });
    EXPECT_EQ(list.GetRowText(0, kColumnStatus), "CHANGED");
    EXPECT_EQ(list.GetRowText(1, kColumnStatus), "");
    EXPECT_EQ(list.GetRowText(2, kColumnStatus), "CHANGED");
}

// The rows a scan finds for `address`, as UpdateRowsWithAddress must find them.
std::vector<int> ScanFor(const MemorySiteList& list, const std::string& address) {
    std::vector<int> rows;
    for (int row = 0; row < list.CountRows(); ++row) {
        if (list.GetRowText(row, kColumnAddress) == address) {
            rows.push_back(row);
        }
    }
    return rows;
}

// Inserts, deletes and address edits of every kind, in a long random mix, against a plain scan:
// after each step the address index must find exactly the rows the scan finds, in row order.
TEST(MemorySiteList, TheAddressIndexFollowsEveryInsertDeleteAndEdit) {
    // Case variants and the empty string are included, so the index must be case-sensitive and
    // must handle an empty address as a key of its own.
    const std::vector<std::string> addresses{"http://a/", "http://A/", "http://b/", "http://c/",
                                             ""};
    MemorySiteList list;
    std::mt19937 random(15);
    // Gives an index in [0, count).
    auto pick = [&](int count) { return static_cast<int>(random() % count); };
    for (int step = 0; step < 3000; ++step) {
        const std::string& address = addresses[pick(5)];
        const int count = list.CountRows();
        switch (pick(6)) {
            case 0:
            case 1:
                // Yields -1 through count, covering the append-on-negative case, every position
                // and the end.
                list.InsertRow(pick(count + 2) - 1, address);
                break;
            case 2:
                // Can pick count, one past the last row, which must be ignored.
                list.DeleteRow(pick(count + 1));
                break;
            case 3:
                // Editing the address column directly must move the row to its new key in the
                // index.
                list.SetRowText(pick(count + 1), kColumnAddress, address);
                break;
            case 4:  // a walk over all rows that renames some of them
                // `n` counts the rows visited, and every seventh row is renamed. Returning true
                // tells the list the entry changed.
                list.UpdateRows([&, n = 0](SiteEntry& e) mutable {
                    if (++n % 7 != 0) {
                        return false;
                    }
                    e.address = address;
                    return true;
                });
                break;
            case 5:  // a walk over one address's rows that renames one of them
                // Renames rows from inside a walk over another key's rows, or over the same key's
                // rows, so the index must stay consistent while it is being walked.
                list.UpdateRowsWithAddress(addresses[pick(5)], [&](int, SiteEntry& e) {
                    if (pick(2) == 0) {
                        return false;
                    }
                    e.address = address;
                    return true;
                });
                break;
        }
        for (const std::string& a : addresses) {
            std::vector<int> found;
            // A read-only walk. Each row it reports must carry address `a`, and the rows must
            // arrive in ascending order to equal the scan.
            list.UpdateRowsWithAddress(a, [&](int row, SiteEntry& e) {
                EXPECT_EQ(e.address, a);
                found.push_back(row);
                return false;
            });
            ASSERT_EQ(found, ScanFor(list, a)) << "step " << step << ", address \"" << a << "\"";
        }
    }
}

}  // namespace
}  // namespace orvalis
