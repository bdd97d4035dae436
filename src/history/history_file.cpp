// Finding, opening, checking and bringing the history file up to date; writes are in
// history_store.cpp, queries in history_queries.cpp, pruning in history_prune.cpp.
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "history/history_store.h"

namespace fs = std::filesystem;

namespace orvalis {
namespace {

// Each step brings the schema from its index to the next version.
constexpr const char* kMigrations[] = {
    // 0 -> 1: sites, the passes of the current hours as they come (one row each, cheap to
    // write), the checks packed by site and hour (appended hour after hour, so the table stays
    // dense; the index finds a site's hours), status changes and the own connection's down
    // periods.
    "CREATE TABLE sites(id INTEGER PRIMARY KEY, address TEXT NOT NULL UNIQUE);"
    "CREATE TABLE recent_passes(time INTEGER NOT NULL, checks BLOB NOT NULL);"
    "CREATE TABLE check_hours(site_id INTEGER NOT NULL, hour INTEGER NOT NULL,"
    " checks BLOB NOT NULL);"
    "CREATE UNIQUE INDEX check_hours_site ON check_hours(site_id, hour);"
    "CREATE TABLE events(site_id INTEGER NOT NULL, time INTEGER NOT NULL,"
    " from_status TEXT NOT NULL, to_status TEXT NOT NULL);"
    "CREATE INDEX events_site ON events(site_id, time);"
    "CREATE TABLE own_down(start INTEGER NOT NULL, end INTEGER);",
    // 1 -> 2: hourly summaries of what is older than the single checks.
    "CREATE TABLE summaries(site_id INTEGER NOT NULL, hour INTEGER NOT NULL,"
    " checks INTEGER NOT NULL, failures INTEGER NOT NULL, min_ms INTEGER NOT NULL,"
    " median_ms INTEGER NOT NULL, max_ms INTEGER NOT NULL, PRIMARY KEY(site_id, hour))"
    " WITHOUT ROWID;",
};
// There is one migration per version, so version N is reached by running steps 0 through N-1.
static_assert(std::size(kMigrations) == HistoryStore::kSchemaVersion);

// A null or relative value falls through to the next choice.
bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

bool HasSqliteHeader(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[16] = {};
    in.read(head, sizeof head);
    // A non-empty file counts as SQLite only when its first 16 bytes are the SQLite header string,
    // including its trailing NUL.
    return in.gcount() == sizeof head &&
           std::string_view(head, sizeof head) == std::string_view("SQLite format 3\0", 16);
}

bool IsDamage(int code) {
    // Extended result codes keep the primary code in their low byte.
    code &= 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// Gives the current UTC time as year, month, day, then hour, minute, second, used to name a
// moved-aside file.
std::string Stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

}  // namespace

// XDG_DATA_HOME is preferred over HOME/.local/share. An empty result means neither gave an
// absolute folder.
std::string HistoryStore::PathFor(const char* dataHome, const char* home) {
    fs::path folder;
    if (IsAbsolute(dataHome)) {
        folder = dataHome;
    } else if (IsAbsolute(home)) {
        folder = fs::path(home) / ".local" / "share";
    } else {
        return {};
    }
    return (folder / "Quennet" / "Orvalis Pro" / "history.sqlite").string();
}

std::string HistoryStore::DefaultPath() {
    return PathFor(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

HistoryOutcome HistoryStore::Open(const std::string& path) {
    // Any earlier file is closed first, so Open can be called again to switch to another file.
    Close();
    path_ = path;
    notice_.clear();
    std::error_code failed;
    fs::create_directories(fs::path(path).parent_path(), failed);
    if (failed) {
        return {false, "History cannot be written: " + path + ": " + failed.message()};
    }
    return OpenFile(true);
}

void HistoryStore::Close() {
    // Both locks are taken together, so no write or read is in flight while the connections close.
    std::scoped_lock locks(writeLock_, readLock_);
    // The writer closes last: the last connection to close folds the journal into the file.
    read_.Close();
    write_.Close();
    siteIds_.clear();
    mode_ = HistoryMode::Closed;
}

HistoryOutcome HistoryStore::OpenFile(bool allowMoveAside) {
    // Damage leads to one move-aside and one retry with allowMoveAside false. Damage found on the
    // fresh file then returns an error instead of looping.
    auto damaged = [&]() -> HistoryOutcome {
        write_.Close();
        if (!allowMoveAside || !MoveAside()) {
            return {false, "History cannot be opened: " + path_ + " is damaged"};
        }
        return OpenFile(false);
    };
    std::error_code ignored;
    // A missing or empty file is left for SQLite to create. A non-empty one without the header
    // counts as damage.
    if (fs::file_size(path_, ignored) > 0 && !ignored && !HasSqliteHeader(path_)) {
        return damaged();
    }
    if (!write_.Open(path_, false)) {
        return {false, "History cannot be opened: " + path_ + ": " + write_.Error()};
    }
    write_.Execute("PRAGMA busy_timeout=5000");
    int version = 0;
    {
        SqliteStatement query(write_, "PRAGMA user_version");
        if (query.Step()) {
            // user_version holds the version the migrations set, and it is 0 for a new file.
            version = static_cast<int>(query.Int(0));
        } else if (IsDamage(write_.ErrorCode())) {
            return damaged();
        } else {
            const std::string error = write_.Error();
            write_.Close();
            return {false, "History cannot be opened: " + path_ + ": " + error};
        }
    }
    if (version > kSchemaVersion) {
        // A newer program's file: shown as it is, never changed.
        write_.Close();
        // In this mode only the read connection is open; write_ stays closed.
        if (!read_.Open(path_, true)) {
            return {false, "History cannot be opened: " + path_ + ": " + read_.Error()};
        }
        read_.Execute("PRAGMA busy_timeout=5000");
        mode_ = HistoryMode::ReadOnly;
        notice_ = "The history in " + path_ +
                  " was written by a newer version of this program. It is shown but not "
                  "changed, and no new checks are added to it.";
        return {};
    }
    // A new file (version 0) has nothing to check yet.
    if (version > 0) {
        SqliteStatement check(write_, "PRAGMA quick_check");
        if (!check.Step() || check.Text(0) != "ok") {
            return damaged();
        }
    }
    if (!write_.Execute("PRAGMA journal_mode=WAL") ||
        !write_.Execute("PRAGMA synchronous=NORMAL")) {
        if (IsDamage(write_.ErrorCode())) {
            return damaged();
        }
        return WriteFailure("setting up the file");
    }
    // A failed migration that is not damage is reported without moving the file.
    if (version < kSchemaVersion && !Migrate(version)) {
        if (IsDamage(write_.ErrorCode())) {
            return damaged();
        }
        return WriteFailure("bringing the file up to date");
    }
    // The read connection is opened only after setup and migrations have finished.
    if (!read_.Open(path_, true)) {
        return {false, "History cannot be opened: " + path_ + ": " + read_.Error()};
    }
    read_.Execute("PRAGMA busy_timeout=5000");
    mode_ = HistoryMode::ReadWrite;
    return {};
}

bool HistoryStore::Migrate(int from) {
    for (int version = from; version < kSchemaVersion; ++version) {
        // Each step commits on its own together with its version number. A failure leaves the file
        // at the last finished version, and the next open resumes from there.
        SqliteTransaction transaction(write_);
        if (!transaction.Ok() || !write_.Execute(kMigrations[version]) ||
            !write_.Execute("PRAGMA user_version=" + std::to_string(version + 1)) ||
            !transaction.Commit()) {
            return false;
        }
    }
    return true;
}

bool HistoryStore::MoveAside() {
    fs::path aside = path_ + ".damaged-" + Stamp();
    std::error_code failed;
    // Adds -2, -3 and so on for as long as the name is already taken.
    for (int n = 2; fs::exists(aside, failed); ++n) {
        aside = path_ + ".damaged-" + Stamp() + "-" + std::to_string(n);
    }
    fs::rename(path_, aside, failed);
    if (failed) {
        return false;
    }
    // The journal files belong to the damaged file and go with it.
    std::error_code ignored;
    // A non-empty write-ahead log goes along with the moved file. Anything left under the old
    // names is removed, so the new history starts without them.
    if (fs::file_size(path_ + "-wal", ignored) > 0 && !ignored) {
        fs::rename(path_ + "-wal", aside.string() + "-wal", ignored);
    }
    fs::remove(path_ + "-wal", ignored);
    fs::remove(path_ + "-shm", ignored);
    fs::remove(path_ + "-journal", ignored);
    notice_ = "The history file " + path_ + " was damaged. It was moved aside to " +
              aside.filename().string() + " and a new history was started.";
    return true;
}

}  // namespace orvalis
