// Writing the history: passes, and forgetting a site.
#include "history/history_store.h"

#include <sqlite3.h>

#include "history/check_codec.h"

namespace orvalis {

// Empties the site-id cache because ids cached during this uncommitted transaction may not exist
// once it is undone. The connection's error is cut after its first ": ", so "X: Y" becomes "Y",
// and is then prefixed with `what` and the file's path.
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

// Finds a site's id in three steps: the cache, then the sites table, then a new sites row, caching
// what it finds. It returns none on any failure.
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
    // The new row's rowid on this connection is taken as the site's id.
    return siteIds_[address] = sqlite3_last_insert_rowid(write_.Handle());
}

// Everything below runs in one transaction under writeLock_. Every failure returns before Commit,
// so nothing of the pass is stored.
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
        // When the pass found the user's connection down, each check is stored marked as such. A
        // copy is made only when the mark has to be added.
        if (check.ownConnectionDown || !pass.ownConnectionDown) {
            AppendPassEntry(packed, *site, check, pass.time);
        } else {
            CheckRecord marked = check;
            marked.ownConnectionDown = true;
            AppendPassEntry(packed, *site, marked, pass.time);
        }
    }
    // A pass with no checks writes no pass row, but its events and the own-connection state are
    // still recorded.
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
        // The one prepared statement is reused, so it is reset before each event.
        addEvent.Reset();
        addEvent.Bind(1, *site);
        addEvent.Bind(2, event.time != 0 ? event.time : pass.time);
        addEvent.Bind(3, event.from);
        addEvent.Bind(4, event.to);
        if (!addEvent.Run()) {
            return WriteFailure("recording a status change");
        }
    }
    // Only checks whether an open period exists; Step() is true when any row has no end.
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
        // Closes every open period at the pass time.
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

// An unknown address counts as success with nothing changed. The own_down periods are not tied to
// a site and stay as they are.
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
    // The cache is cleared only after the commit, since a failed clear leaves the site's rows in
    // place.
    siteIds_.erase(address);
    return {};
}

// Removes one site's entries from every recent pass blob and leaves the other sites' entries in
// the same order. Passes without the site's entries are not rewritten, and a pass left with no
// entries keeps its row.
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
