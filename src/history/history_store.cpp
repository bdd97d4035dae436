// Opening, schema, writing and pruning of the history file; the queries are in
// history_queries.cpp.
#include "history/history_store.h"

#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "history/check_codec.h"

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
static_assert(std::size(kMigrations) == HistoryStore::kSchemaVersion);

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

bool HasSqliteHeader(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[16] = {};
    in.read(head, sizeof head);
    return in.gcount() == sizeof head &&
           std::string_view(head, sizeof head) == std::string_view("SQLite format 3\0", 16);
}

bool IsDamage(int code) {
    code &= 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

std::string Stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

}  // namespace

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
    std::scoped_lock locks(writeLock_, readLock_);
    // The writer closes last: the last connection to close folds the journal into the file.
    read_.Close();
    write_.Close();
    siteIds_.clear();
    mode_ = HistoryMode::Closed;
}

HistoryOutcome HistoryStore::OpenFile(bool allowMoveAside) {
    auto damaged = [&]() -> HistoryOutcome {
        write_.Close();
        if (!allowMoveAside || !MoveAside()) {
            return {false, "History cannot be opened: " + path_ + " is damaged"};
        }
        return OpenFile(false);
    };
    std::error_code ignored;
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
    if (version < kSchemaVersion && !Migrate(version)) {
        if (IsDamage(write_.ErrorCode())) {
            return damaged();
        }
        return WriteFailure("bringing the file up to date");
    }
    if (!read_.Open(path_, true)) {
        return {false, "History cannot be opened: " + path_ + ": " + read_.Error()};
    }
    read_.Execute("PRAGMA busy_timeout=5000");
    mode_ = HistoryMode::ReadWrite;
    return {};
}

bool HistoryStore::Migrate(int from) {
    for (int version = from; version < kSchemaVersion; ++version) {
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
    for (int n = 2; fs::exists(aside, failed); ++n) {
        aside = path_ + ".damaged-" + Stamp() + "-" + std::to_string(n);
    }
    fs::rename(path_, aside, failed);
    if (failed) {
        return false;
    }
    // The journal files belong to the damaged file and go with it.
    std::error_code ignored;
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

HistoryOutcome HistoryStore::WriteFailure(std::string_view what) {
    // Sites added in a transaction that did not commit have no id.
    siteIds_.clear();
    std::string reason = write_.Error();
    if (const auto colon = reason.find(": "); colon != std::string::npos) {
        reason = reason.substr(colon + 2);
    }
    return {false,
            "History cannot be written (" + std::string(what) + "): " + path_ + ": " + reason};
}

std::optional<std::int64_t> HistoryStore::SiteIdForWrite(const std::string& address) {
    if (const auto known = siteIds_.find(address); known != siteIds_.end()) {
        return known->second;
    }
    SqliteStatement find(write_, "SELECT id FROM sites WHERE address = ?");
    find.Bind(1, address);
    if (find.Step()) {
        return siteIds_[address] = find.Int(0);
    }
    if (find.Failed()) {
        return std::nullopt;
    }
    SqliteStatement add(write_, "INSERT INTO sites(address) VALUES(?)");
    add.Bind(1, address);
    if (!add.Run()) {
        return std::nullopt;
    }
    return siteIds_[address] = sqlite3_last_insert_rowid(write_.Handle());
}

HistoryOutcome HistoryStore::RecordPass(const PassRecord& pass) {
    std::scoped_lock lock(writeLock_);
    if (mode_ != HistoryMode::ReadWrite) {
        return {false, mode_ == HistoryMode::ReadOnly
                           ? "History is not written: " + path_ + " belongs to a newer version"
                           : "History cannot be written: no history file is open"};
    }
    SqliteTransaction transaction(write_);
    if (!transaction.Ok()) {
        return WriteFailure("starting a pass");
    }
    std::string packed;
    for (const CheckRecord& check : pass.checks) {
        const auto site = SiteIdForWrite(check.address);
        if (!site) {
            return WriteFailure("recording a site");
        }
        if (check.ownConnectionDown || !pass.ownConnectionDown) {
            AppendPassEntry(packed, *site, check, pass.time);
        } else {
            CheckRecord marked = check;
            marked.ownConnectionDown = true;
            AppendPassEntry(packed, *site, marked, pass.time);
        }
    }
    if (!pass.checks.empty()) {
        SqliteStatement addPass(write_, "INSERT INTO recent_passes VALUES(?, ?)");
        addPass.Bind(1, pass.time);
        addPass.BindBlob(2, packed);
        if (!addPass.Run()) {
            return WriteFailure("recording the checks");
        }
    }
    SqliteStatement addEvent(write_, "INSERT INTO events VALUES(?, ?, ?, ?)");
    for (const StatusEvent& event : pass.events) {
        // A new time on an OK status is not a change of state; it would cost a row per check.
        if (event.from.starts_with("OK") && event.to.starts_with("OK")) {
            continue;
        }
        const auto site = SiteIdForWrite(event.address);
        if (!site) {
            return WriteFailure("recording a site");
        }
        addEvent.Reset();
        addEvent.Bind(1, *site);
        addEvent.Bind(2, event.time != 0 ? event.time : pass.time);
        addEvent.Bind(3, event.from);
        addEvent.Bind(4, event.to);
        if (!addEvent.Run()) {
            return WriteFailure("recording a status change");
        }
    }
    SqliteStatement open(write_, "SELECT rowid FROM own_down WHERE end IS NULL");
    const bool periodOpen = open.Step();
    if (open.Failed()) {
        return WriteFailure("reading the own connection's state");
    }
    if (pass.ownConnectionDown && !periodOpen) {
        SqliteStatement start(write_, "INSERT INTO own_down(start) VALUES(?)");
        start.Bind(1, pass.time);
        if (!start.Run()) {
            return WriteFailure("recording the own connection");
        }
    } else if (!pass.ownConnectionDown && periodOpen) {
        SqliteStatement end(write_, "UPDATE own_down SET end = ? WHERE end IS NULL");
        end.Bind(1, pass.time);
        if (!end.Run()) {
            return WriteFailure("recording the own connection");
        }
    }
    if (!transaction.Commit()) {
        return WriteFailure("saving a pass");
    }
    return {};
}

HistoryOutcome HistoryStore::ClearSite(const std::string& address) {
    std::scoped_lock lock(writeLock_);
    if (mode_ != HistoryMode::ReadWrite) {
        return {false, "History cannot be changed: no writable history file is open"};
    }
    SqliteTransaction transaction(write_);
    if (!transaction.Ok()) {
        return WriteFailure("clearing a site");
    }
    std::int64_t site = 0;
    {
        SqliteStatement find(write_, "SELECT id FROM sites WHERE address = ?");
        find.Bind(1, address);
        if (!find.Step()) {
            return find.Failed() ? WriteFailure("clearing a site") : HistoryOutcome{};
        }
        site = find.Int(0);
    }
    if (!ForgetRecentChecks(site)) {
        return WriteFailure("clearing a site");
    }
    for (const char* sql :
         {"DELETE FROM check_hours WHERE site_id = ?", "DELETE FROM summaries WHERE site_id = ?",
          "DELETE FROM events WHERE site_id = ?", "DELETE FROM sites WHERE id = ?"}) {
        SqliteStatement remove(write_, sql);
        remove.Bind(1, site);
        if (!remove.Run()) {
            return WriteFailure("clearing a site");
        }
    }
    if (!transaction.Commit()) {
        return WriteFailure("clearing a site");
    }
    siteIds_.erase(address);
    return {};
}

bool HistoryStore::ForgetRecentChecks(std::int64_t siteId) {
    std::vector<std::pair<std::int64_t, std::string>> rewritten;
    {
        SqliteStatement passes(write_, "SELECT rowid, checks FROM recent_passes");
        while (passes.Step()) {
            std::string kept;
            bool found = false;
            ForEachPassEntry(passes.Text(1), [&](std::int64_t site, std::string_view packed) {
                if (site == siteId) {
                    found = true;
                } else {
                    AppendPassEntryBytes(kept, site, packed);
                }
            });
            if (found) {
                rewritten.emplace_back(passes.Int(0), std::move(kept));
            }
        }
        if (passes.Failed()) {
            return false;
        }
    }
    SqliteStatement update(write_, "UPDATE recent_passes SET checks = ? WHERE rowid = ?");
    for (const auto& [row, checks] : rewritten) {
        update.Reset();
        update.BindBlob(1, checks);
        update.Bind(2, row);
        if (!update.Run()) {
            return false;
        }
    }
    return true;
}

}  // namespace orvalis
