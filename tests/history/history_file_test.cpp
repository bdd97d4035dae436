#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "history/check_codec.h"
#include "history/history_store.h"
#include "history/sqlite_db.h"
#include "support/child_process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::ReadFile;
using test::RunProgram;
using test::TempDir;

// A fixed epoch second keeps every recorded time, and so every comparison, the same from run to
// run.
constexpr std::int64_t kTime = 1'800'000'000;
const std::string kSite = "https://a.test/";

// Builds a pass with one check for kSite and one event for it, from an empty status to "OK
// 12:00:00". The final false is the pass's own-connection-down flag.
PassRecord OnePass(std::int64_t time) {
    CheckRecord check;
    check.address = kSite;
    check.time = time;
    check.status = "OK 12:00:00";
    check.totalMs = 120;
    return {time, {check}, {{kSite, 0, "", "OK 12:00:00"}}, false};
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
    // The stream is opened with trunc and binary, so the file holds exactly `bytes`. An empty
    // string leaves a zero-length file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Pragma(const fs::path& file, const std::string& pragma) {
    SqliteConnection connection;
    if (!connection.Open(file.string(), true)) {
        return connection.Error();
    }
    SqliteStatement query(connection, "PRAGMA " + pragma);
    return query.Step() ? query.Text(0) : connection.Error();
}

// A history of a few hundred passes, closed cleanly.
void MakeHistory(const fs::path& file, int passes) {
    // An ASSERT inside a void helper only leaves the helper, not the test. The callers then go on
    // with whatever passes were written.
    HistoryStore store;
    ASSERT_TRUE(store.Open(file.string()).ok);
    for (int i = 0; i < passes; ++i) {
        // Passes are one minute apart. Each pass holds kSite's check plus 20 copies addressed
        // site-0 to site-19, so each pass has 21 checks.
        PassRecord pass = OnePass(kTime + i * 60);
        for (int row = 0; row < 20; ++row) {
            pass.checks.push_back(pass.checks[0]);
            pass.checks.back().address = "https://site-" + std::to_string(row) + ".test/";
        }
        ASSERT_TRUE(store.RecordPass(pass).ok);
    }
}

TEST(HistoryFileTest, StartsFromNothingOrAnEmptyFile) {
    TempDir dir;
    // The missing path also has two missing parent folders, so Open must create them as well as
    // the file.
    const fs::path missing = dir.Path() / "new" / "folder" / "history.sqlite";
    const fs::path empty = dir.Path() / "empty.sqlite";
    WriteBytes(empty, "");
    for (const fs::path& file : {missing, empty}) {
        HistoryStore store;
        const HistoryOutcome opened = store.Open(file.string());
        ASSERT_TRUE(opened.ok) << opened.error;
        EXPECT_EQ(store.Mode(), HistoryMode::ReadWrite);
        EXPECT_EQ(store.Notice(), "");
        ASSERT_TRUE(store.RecordPass(OnePass(kTime)).ok);
        EXPECT_TRUE(store.LastCheck(kSite).check.has_value());
        store.Close();
        EXPECT_EQ(Pragma(file, "user_version"), std::to_string(HistoryStore::kSchemaVersion));
        EXPECT_EQ(Pragma(file, "journal_mode"), "wal");
    }
}

TEST(HistoryFileTest, VersionOneFileIsBroughtUpToDateWithItsData) {
    TempDir dir;
    const fs::path file = dir.Path() / "history.sqlite";
    {
        // A file as the first released schema left it.
        SqliteConnection old;
        ASSERT_TRUE(old.Open(file.string(), false));
        // This builds the version 1 layout by hand. It has no summaries table, so the summary
        // checks at the end of the test can only pass if the migration adds one.
        ASSERT_TRUE(
            old.Execute("CREATE TABLE sites(id INTEGER PRIMARY KEY, address TEXT NOT NULL UNIQUE);"
                        "CREATE TABLE recent_passes(time INTEGER NOT NULL, checks BLOB NOT NULL);"
                        "CREATE TABLE check_hours(site_id INTEGER NOT NULL, hour INTEGER NOT NULL,"
                        " checks BLOB NOT NULL);"
                        "CREATE UNIQUE INDEX check_hours_site ON check_hours(site_id, hour);"
                        "CREATE TABLE events(site_id INTEGER NOT NULL, time INTEGER NOT NULL,"
                        " from_status TEXT NOT NULL, to_status TEXT NOT NULL);"
                        "CREATE INDEX events_site ON events(site_id, time);"
                        "CREATE TABLE own_down(start INTEGER NOT NULL, end INTEGER);"
                        "INSERT INTO sites VALUES(1, 'https://a.test/');"
                        "INSERT INTO events VALUES(1, 1800000000, 'OK 12:00:00', 'SERVER DOWN');"
                        "PRAGMA user_version=1;"));
        CheckRecord down;
        down.address = kSite;
        down.time = kTime;
        down.verdict = CheckVerdict::Failed;
        down.status = "SERVER DOWN";
        std::string packed;
        // Site id 1 matches the sites row inserted above. Without that match, the packed check
        // would not belong to kSite.
        AppendPassEntry(packed, 1, down, kTime);
        SqliteStatement pass(old, "INSERT INTO recent_passes VALUES(?, ?)");
        pass.Bind(1, kTime);
        pass.BindBlob(2, packed);
        ASSERT_TRUE(pass.Run());
    }
    HistoryStore store;
    ASSERT_TRUE(store.Open(file.string()).ok);
    // Opening the file performs the migration. An empty notice shows that an upgrade is not
    // reported to the user.
    EXPECT_EQ(store.Notice(), "");
    const CheckLookup last = store.LastCheck(kSite);
    ASSERT_TRUE(last.check.has_value());
    EXPECT_EQ(last.check->status, "SERVER DOWN");
    EXPECT_EQ(last.check->verdict, CheckVerdict::Failed);
    // The single events row written under version 1 must still come back as one outage after
    // migration.
    EXPECT_EQ(store.Outages(kSite, kTime, kTime + 60).outages.size(), 1u);
    // The new summaries table is there: an old check ends up summarised.
    ASSERT_TRUE(store.Prune(kTime + 100 * 86400, std::chrono::seconds(30)).ok);
    // Pruning at 100 days past the check turned it into an hour summary. That summary keeps the
    // failure count of 1 from the migrated failed check.
    const ResponseTimes times = store.ResponseTimesOf(kSite, 0, kTime + 100 * 86400);
    ASSERT_EQ(times.hours.size(), 1u);
    EXPECT_EQ(times.hours[0].failures, 1);
    store.Close();
    EXPECT_EQ(Pragma(file, "user_version"), "2");
    EXPECT_EQ(Pragma(file, "integrity_check"), "ok");
}

TEST(HistoryFileTest, NewerVersionIsReadButNeverChanged) {
    TempDir dir;
    const fs::path file = dir.Path() / "history.sqlite";
    MakeHistory(file, 3);
    {
        SqliteConnection newer;
        ASSERT_TRUE(newer.Open(file.string(), false));
        // user_version 7 is above any version the store knows. Switching to the DELETE journal
        // keeps all data in the main file with no WAL sidecar, so the byte comparison below covers
        // everything.
        ASSERT_TRUE(newer.Execute("PRAGMA user_version=7; PRAGMA journal_mode=DELETE"));
    }
    const std::string before = ReadFile(file.string());
    ASSERT_FALSE(before.empty());
    {
        HistoryStore store;
        ASSERT_TRUE(store.Open(file.string()).ok);
        EXPECT_EQ(store.Mode(), HistoryMode::ReadOnly);
        EXPECT_NE(store.Notice().find("newer version"), std::string::npos);
        EXPECT_TRUE(store.LastCheck(kSite).check.has_value());
        // Each writing path is tried in turn. The write error names the file, and the result of
        // Prune is ignored because only the unchanged bytes matter.
        const HistoryOutcome written = store.RecordPass(OnePass(kTime + 3600));
        EXPECT_FALSE(written.ok);
        EXPECT_NE(written.error.find(file.string()), std::string::npos);
        EXPECT_FALSE(store.ClearSite(kSite).ok);
        store.Prune(kTime + 400 * 86400, std::chrono::seconds(30));
    }
    // The file must be byte-for-byte the same after open, reads and refused writes.
    EXPECT_EQ(ReadFile(file.string()), before);
    EXPECT_EQ(Pragma(file, "user_version"), "7");
}

TEST(HistoryFileTest, DamagedFileIsMovedAsideAndANewOneStarted) {
    TempDir dir;
    const fs::path good = dir.Path() / "good.sqlite";
    MakeHistory(good, 300);
    std::string healthy = ReadFile(good.string());
    // The file must be larger than 16384 bytes so that halving it, and scrambling from offset
    // 4096, reach pages past the start of the file.
    ASSERT_GT(healthy.size(), 16384u);
    std::string random(65536, '\0');
    // A fixed seed of 23 makes the "random bytes" case the same on every run.
    std::mt19937 bytes(23);
    for (char& byte : random) {
        byte = static_cast<char>(bytes());
    }
    std::string scrambled = healthy;
    // Every 97th byte from offset 4096 on is inverted. The first 4096 bytes, including SQLite's
    // 100-byte header, are left intact, so the file still looks like a database.
    for (std::size_t at = 4096; at < scrambled.size(); at += 97) {
        scrambled[at] = static_cast<char>(~scrambled[at]);
    }
    // The "header only" case keeps 60 bytes, which is shorter than SQLite's 100-byte header.
    const std::vector<std::pair<const char*, std::string>> damages = {
        {"random bytes", random},
        {"truncated", healthy.substr(0, healthy.size() / 2)},
        {"header only", healthy.substr(0, 60)},
        {"pages scrambled", scrambled},
    };
    for (const auto& [name, content] : damages) {
        SCOPED_TRACE(name);
        // Each damage case gets its own folder, so exactly one moved-aside file is expected in it.
        TempDir folder;
        const fs::path file = folder.Path() / "history.sqlite";
        WriteBytes(file, content);
        HistoryStore store;
        const HistoryOutcome opened = store.Open(file.string());
        ASSERT_TRUE(opened.ok) << opened.error;
        EXPECT_EQ(store.Mode(), HistoryMode::ReadWrite);
        EXPECT_NE(store.Notice().find("moved aside"), std::string::npos) << store.Notice();
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(folder.Path())) {
            if (entry.path().filename().string().starts_with("history.sqlite.damaged-")) {
                aside.push_back(entry.path());
            }
        }
        ASSERT_EQ(aside.size(), 1u);
        // The moved-aside file must hold the damaged bytes unchanged, and the notice must name it
        // so the user can find it.
        EXPECT_EQ(ReadFile(aside[0].string()), content);
        EXPECT_NE(store.Notice().find(aside[0].filename().string()), std::string::npos);
        ASSERT_TRUE(store.RecordPass(OnePass(kTime)).ok);
        EXPECT_TRUE(store.LastCheck(kSite).check.has_value());
        store.Close();
        // The replacement file must pass SQLite's own integrity check once the store has closed
        // it.
        EXPECT_EQ(Pragma(file, "integrity_check"), "ok");
    }
}

TEST(HistoryFileTest, KilledWriterLosesAtMostThePassInProgress) {
    TempDir dir;
    const fs::path file = dir.Path() / "history.sqlite";
    ChildProcess writer({ORVALIS_HISTORY_WRITER, file.string(), "-1", "300"});
    ASSERT_TRUE(writer.Started());
    std::string line;
    // The writer must report "open ok" first. After that, each line is expected to be "recorded N"
    // with a rising count.
    ASSERT_TRUE(writer.ReadLine(line, 30000));
    ASSERT_EQ(line, "open ok");
    long recorded = 0;
    while (recorded < 40 && writer.ReadLine(line, 30000)) {
        ASSERT_TRUE(line.starts_with("recorded ")) << line;
        // substr(9) skips the nine characters of "recorded " and leaves just the count.
        recorded = std::stol(line.substr(9));
    }
    ASSERT_EQ(recorded, 40);
    // SIGKILL cannot be caught, so the writer has no chance to finish its current pass or close
    // the database.
    writer.Kill(SIGKILL);
    const int status = writer.Wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    // The writer may have gone on a few passes before the signal landed.
    const std::string rest = writer.ReadAll();
    // Output still buffered when the writer died may hold later counts. rfind takes the last one.
    if (const auto at = rest.rfind("recorded "); at != std::string::npos) {
        recorded = std::stol(rest.substr(at + 9));
    }

    EXPECT_EQ(Pragma(file, "integrity_check"), "ok");
    HistoryStore store;
    ASSERT_TRUE(store.Open(file.string()).ok);
    EXPECT_EQ(store.Notice(), "");
    // site-0 and site-299 are compared. If a pass had been only partly stored, their counts would
    // differ.
    const auto first = store.Checks("https://site-0.test/", 0, kTime * 2);
    const auto last = store.Checks("https://site-299.test/", 0, kTime * 2);
    // Every pass reported as recorded is there, whole; at most one more got in.
    EXPECT_GE(static_cast<long>(first.size()), recorded);
    // One pass more than reported is allowed: it may have been committed before its "recorded"
    // line was read.
    EXPECT_LE(static_cast<long>(first.size()), recorded + 1);
    EXPECT_EQ(first.size(), last.size());
    // After recovery, the file must accept new passes.
    EXPECT_TRUE(store.RecordPass(OnePass(kTime * 2)).ok);
}

bool IsRoot() { return geteuid() == 0; }

// Runs a shell script in a private mount namespace with `folder` as a small tmpfs.
std::string InSmallDisk(const fs::path& folder, const std::string& script) {
    int status = 0;
    std::string errors;
    // sh -c passes the words after the script as $0 and $1, so the scripts use $0 for the folder
    // and $1 for the writer. The tmpfs exists only inside the new mount namespace. Standard output
    // and error are joined so the assertions see both.
    const std::string output = RunProgram({"/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                                           "mount -t tmpfs -o size=1m tmpfs \"$0\" && " + script,
                                           folder.string(), ORVALIS_HISTORY_WRITER},
                                          &status, {}, &errors);
    return output + errors;
}

TEST(HistoryFileTest, FullDiskFailsEachPassAndKeepsTheFileSound) {
    if (!IsRoot()) {
        GTEST_SKIP() << "a full disk needs a private tmpfs, which needs root";
    }
    TempDir dir;
    // The "recorded 1\n" check below includes the newline so that it cannot match "recorded 10"
    // and the like.
    const std::string output = InSmallDisk(dir.Path(), "\"$1\" \"$0/history.sqlite\" 150 200");
    ASSERT_NE(output.find("open ok"), std::string::npos) << output;
    ASSERT_NE(output.find("recorded 1\n"), std::string::npos) << output;
    // Once the disk is full every pass fails with a reason, and the program goes on.
    const auto firstFailure = output.find("failed ");
    ASSERT_NE(firstFailure, std::string::npos) << output;
    // The reason is searched for only after the first failure, so the failure text itself must
    // mention the disk being full.
    EXPECT_NE(output.find("full", firstFailure), std::string::npos) << output;
    // A failure for pass 150 shows that the writer kept going after the disk filled, instead of
    // stopping at its first error.
    EXPECT_NE(output.find("failed 150: "), std::string::npos) << output;
    EXPECT_NE(output.find("integrity ok"), std::string::npos) << output;
    // A pass that failed left nothing behind, and every pass said to be recorded is there.
    std::size_t recorded = 0;
    // The count starts from at + 1, so each occurrence of "recorded " is counted once.
    for (auto at = output.find("recorded "); at != std::string::npos;
         at = output.find("recorded ", at + 1)) {
        ++recorded;
    }
    // The writer's "stored" line must show the counted passes as both of its numbers. Failed
    // passes therefore added nothing.
    EXPECT_NE(
        output.find("stored " + std::to_string(recorded) + " " + std::to_string(recorded) + "\n"),
        std::string::npos)
        << output;
}

TEST(HistoryFileTest, ReadOnlyFolderFailsWithAReason) {
    TempDir dir;
    std::string output;
    // Root ignores permission bits, so for root the folder is made read-only by remounting it, not
    // by changing its mode.
    if (IsRoot()) {
        // Read-only as a mount of its own (bind), which a user namespace's root may make too.
        output =
            InSmallDisk(dir.Path(),
                        "\"$1\" \"$0/history.sqlite\" 2 5 && mount -o remount,bind,ro \"$0\" && "
                        "\"$1\" \"$0/history.sqlite\" 3 5 && "
                        "\"$1\" \"$0/other/history.sqlite\" 1 5");
    } else {
        const fs::path folder = dir.Path() / "data";
        fs::create_directories(folder);
        RunProgram({ORVALIS_HISTORY_WRITER, (folder / "history.sqlite").string(), "2", "5"},
                   nullptr);
        // With only read and execute, the folder can be listed and entered, but no file can be
        // created in it, including the subfolder "other".
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        for (const fs::path& file : {folder / "history.sqlite", folder / "other" / "h.sqlite"}) {
            output += RunProgram({ORVALIS_HISTORY_WRITER, file.string(), "3", "5"}, nullptr);
        }
        // Write permission is restored so the temporary folder can be removed afterwards.
        fs::permissions(folder, fs::perms::owner_all);
    }
    // The second and third runs write nothing: each pass fails with the file's name.
    EXPECT_NE(output.find("recorded 2\n"), std::string::npos) << output;
    // No pass of the later runs may be recorded. Each must fail with a reason, and opening in the
    // missing subfolder must fail with the "History cannot be" message.
    EXPECT_EQ(output.find("recorded 3\n"), std::string::npos) << output;
    EXPECT_NE(output.find("failed 3: "), std::string::npos) << output;
    EXPECT_NE(output.find("open failed: History cannot be"), std::string::npos) << output;
}

}  // namespace
}  // namespace orvalis
