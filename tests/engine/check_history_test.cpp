/*
 * Tests what OpenHistory says for five kinds of history file, and what a StoreCheckHistory on the
 * opened store then does with one pass. Each case records a pass holding one check and prunes. The
 * notice must contain the expected fragment, or be empty, and must name the path whenever there is
 * a path. Recording and pruning return no text in any case. Whether the check can be read back
 * depends on the case, and a newer file must keep its exact bytes.
 */
#include "engine/check_history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "history/sqlite_db.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// One time serves as the pass time, the check time and the pruning point.
constexpr std::int64_t kTime = 1'800'000'000;
const std::string kSite = "https://a.test/";

std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What opening tells the user, and what the checker's history then does with a pass: a file it
// can write takes it; a newer version's file, or none at all, takes nothing and says nothing
// more, since opening already told why.
TEST(CheckHistoryTest, OpeningTellsWhatTheUserMustKnowAndPassesFollowSuit) {
    enum class File { Fresh, Damaged, Newer, FolderIsAFile, NoPath };
    struct Case {
        const char* name;
        File file;
        std::string notice;  // a part of what opening tells; empty: nothing
        bool kept;
    };
    const Case cases[] = {
        {"fresh", File::Fresh, "", true},
        {"damaged", File::Damaged, "was damaged. It was moved aside", true},
        {"newer", File::Newer, "written by a newer version", false},
        {"folder is a file", File::FolderIsAFile, "History cannot be written: ", false},
        {"no path", File::NoPath, "neither XDG_DATA_HOME nor HOME", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path file = dir.Path() / "history.sqlite";
        if (c.file == File::Damaged) {
            // 5000 copies of one byte, which is not a database, so opening must treat the file as
            // damaged.
            std::ofstream(file, std::ios::binary) << std::string(5000, '\x5a');
        } else if (c.file == File::Newer) {
            {
                // The store creates a valid history first and is closed before the raw connection
                // alters it.
                HistoryStore older;
                ASSERT_TRUE(older.Open(file.string()).ok);
            }
            SqliteConnection newer;
            ASSERT_TRUE(newer.Open(file.string(), false));
            // DELETE journal mode keeps all content in the main file, so the byte comparison
            // covers the whole database.
            ASSERT_TRUE(newer.Execute("PRAGMA user_version=99; PRAGMA journal_mode=DELETE"));
        } else if (c.file == File::FolderIsAFile) {
            std::ofstream(dir.Path() / "plain") << "not a folder";
            // The parent of this path is a regular file, so nothing can be created under it.
            file = dir.Path() / "plain" / "history.sqlite";
        } else if (c.file == File::NoPath) {
            file.clear();
        }
        // Taken before opening, so any change made by the store shows up at the end.
        const std::string before = c.file == File::Newer ? Bytes(file) : "";

        HistoryStore store;
        const std::string notice = OpenHistory(store, file.string());
        StoreCheckHistory history(store);
        PassRecord pass;
        pass.time = kTime;
        pass.checks.resize(1);
        pass.checks[0].address = kSite;
        pass.checks[0].time = kTime;
        const std::string recorded = history.RecordPass(pass);
        const std::string pruned = history.Prune(kTime, std::chrono::milliseconds(50));

        if (c.notice.empty()) {
            EXPECT_EQ(notice, "");
        } else {
            EXPECT_NE(notice.find(c.notice), std::string::npos) << notice;
        }
        if (c.file != File::NoPath && !notice.empty()) {
            EXPECT_NE(notice.find(file.string()), std::string::npos) << notice;
        }
        EXPECT_EQ(recorded, "");
        EXPECT_EQ(pruned, "");
        // Fresh and damaged files end with a usable store, so only those two keep the check.
        EXPECT_EQ(store.LastCheck(kSite).check.has_value(), c.kept);
        if (c.file == File::Newer) {
            // Closing first makes the store release the file before its bytes are read.
            store.Close();
            EXPECT_EQ(Bytes(file), before);
        }
    }
}

}  // namespace
}  // namespace orvalis
