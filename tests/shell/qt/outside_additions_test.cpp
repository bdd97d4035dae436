/*
 * Checks how addresses handed in from outside the window are screened and appended to the site
 * table, and how the grown list then reaches the profile store without an explicit save call. The
 * test owns the table, an in-memory store and the saving flag, and passes all three to the
 * additions object. It then checks Take's one-word answers, the new row's cells and the later
 * write of NumSites and the new section.
 */
#include "shell/qt/outside_additions.h"

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <string>

#include "engine/site_entry.h"
#include "shell/qt/site_table_model.h"
#include "support/memory_profile_store.h"

namespace orvalis {
namespace {

// Upper bound in milliseconds on the wait for the delayed save, far above what a save should take,
// so only a save that never comes fails the test.
constexpr int kSaveGuardMs = 10000;

TEST(OutsideAdditions, AddressesBecomeRowsAsNewMakesThemAndTheListIsSavedSoonAfter) {
    SiteTableModel sites;
    test::MemoryProfileStore store;
    std::atomic<bool> savingSites{false};
    sites.InsertRow(0, "http://a.example/");
    OutsideAdditions additions(sites, store, savingSites);

    // Take answers with one word: "added" for a new row, and "listed" for an address already in
    // the table, whether it was there from the start or was added by the call just before.
    EXPECT_EQ(additions.Take("http://b.example/"), "added");
    EXPECT_EQ(additions.Take("http://a.example/"), "listed");
    EXPECT_EQ(additions.Take("http://b.example/"), "listed");
    // A refusal carries a reason after "refused ", so only its first eight characters are
    // compared. A script scheme and an address with a space in the host both get that answer.
    EXPECT_EQ(additions.Take("javascript:alert(1)").left(8), "refused ");
    EXPECT_EQ(additions.Take("http://a b.example/").left(8), "refused ");

    // Of the five calls, only the first made a row, so there are two rows: a from the start and b.
    ASSERT_EQ(sites.rowCount(), 2);
    EXPECT_EQ(sites.GetRowText(1, kColumnAddress), "http://b.example/");
    // The number column counts from one, so row index 1 shows "2".
    EXPECT_EQ(sites.GetRowText(1, kColumnNumber), "2");
    EXPECT_EQ(sites.GetRowText(1, kColumnStatus), "");
    ASSERT_NE(sites.GetFingerprint(1), nullptr);
    // A new row gets a fingerprint holding default words rather than none, so the pointer check
    // above must pass before Read is called.
    EXPECT_EQ(sites.GetFingerprint(1)->Read(), FingerprintWords{});

    // The save happens later through the event loop, not inside Take, so the test keeps the loop
    // running until the store reports two sites.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.ReadInt("Settings", "NumSites", 0) == 2; },
                                kSaveGuardMs));
    // Sections count from zero, so the second row is stored under Site1.
    EXPECT_EQ(store.ReadString("Site1", "URL", ""), "http://b.example/");
}

}  // namespace
}  // namespace orvalis
