// Pruning: recent passes packed by site and hour, old hours summarised, expired rows dropped.
#include <algorithm>
#include <map>

#include "history/check_codec.h"
#include "history/history_hours.h"
#include "history/history_store.h"

namespace orvalis {
namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;
constexpr int kSummaryBatch = 200;  // sites per transaction

// Checks made while the own connection was down are left out. Failures count but add no time, so
// min, median and max come only from the other checks and keep their defaults when there are none.
HourSummary Summarize(std::int64_t hour, const std::vector<CheckRecord>& checks) {
    HourSummary summary;
    summary.hour = hour;
    std::vector<int> times;
    for (const CheckRecord& check : checks) {
        if (check.ownConnectionDown) {
            continue;
        }
        ++summary.checks;
        if (check.verdict == CheckVerdict::Failed) {
            ++summary.failures;
        } else {
            times.push_back(check.totalMs);
        }
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        summary.minMs = times.front();
        // For an even count this takes the upper middle: for times 10, 20, 30, 40 it takes 30.
        summary.medianMs = times[times.size() / 2];
        summary.maxMs = times.back();
    }
    return summary;
}

}  // namespace

// Runs three stages in order: packing passes, summarising, then expiry. When the budget runs out,
// it returns early reporting success. Each unit of work commits on its own, so the next call
// carries on from there.
PruneOutcome HistoryStore::Prune(std::int64_t now, std::chrono::milliseconds budget) {
    std::scoped_lock lock(writeLock_);
    if (mode_ != HistoryMode::ReadWrite) {
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + budget;
    auto timeLeft = [&] { return std::chrono::steady_clock::now() < deadline; };
    auto failed = [&](std::string_view what) {
        const HistoryOutcome outcome = WriteFailure(what);
        return PruneOutcome{false, outcome.error, false};
    };

    // The passes of complete hours, oldest first, one hour per transaction.
    const std::int64_t currentHour = HourStartOf(now);
    // Each CompactHour deletes that hour's passes, so MIN(time) moves forward. The loop ends at
    // the current hour or when the table is empty.
    while (true) {
        SqliteStatement oldest(write_, "SELECT MIN(time) FROM recent_passes");
        if (!oldest.Step()) {
            return failed("packing checks");
        }
        // The current hour is still filling, so it is left as passes.
        if (oldest.IsNull(0) || HourStartOf(oldest.Int(0)) >= currentHour) {
            break;
        }
        if (!timeLeft()) {
            return {true, {}, false};
        }
        if (!CompactHour(HourStartOf(oldest.Int(0)))) {
            return failed("packing checks");
        }
    }

    // Packed hours past the raw window become summaries: a sweep over the sites once an hour.
    const std::int64_t rawCutoff = HourStartOf(now - kRawSeconds);
    // summarizedCutoff_ moves only after a full sweep, so the sweep runs once for each new cutoff
    // hour.
    if (rawCutoff > summarizedCutoff_) {
        // A new cutoff restarts from the first site. The same cutoff resumes after sweepSite_ when
        // an earlier call ran out of time.
        if (sweepCutoff_ != rawCutoff) {
            sweepCutoff_ = rawCutoff;
            sweepSite_ = 0;
        }
        for (bool more = true; more;) {
            if (!timeLeft()) {
                return {true, {}, false};
            }
            if (!SummarizeBatch(rawCutoff, more)) {
                return failed("summarising old checks");
            }
        }
        summarizedCutoff_ = rawCutoff;
    }

    // Summaries, events and own-connection periods past two years, once a day.
    if (now / kDay != lastExpiryDay_) {
        if (!timeLeft()) {
            return {true, {}, false};
        }
        if (!DropExpired(now)) {
            return failed("dropping expired history");
        }
        lastExpiryDay_ = now / kDay;
    }
    return {};
}

std::map<std::int64_t, std::string> HistoryStore::SiteAddresses(SqliteConnection& connection) {
    std::map<std::int64_t, std::string> addresses;
    SqliteStatement sites(connection, "SELECT id, address FROM sites");
    while (sites.Step()) {
        addresses[sites.Int(0)] = sites.Text(1);
    }
    return addresses;
}

bool HistoryStore::CompactHour(std::int64_t hour) {
    SqliteTransaction transaction(write_);
    if (!transaction.Ok()) {
        return false;
    }
    // Entries for sites missing from this map are skipped, and the pass rows holding them are
    // still deleted below.
    const auto addresses = SiteAddresses(write_);
    // Site, then the hour each check falls in: a pass near the hour's end may reach past it.
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<CheckRecord>> packs;
    {
        SqliteStatement passes(write_,
                               "SELECT time, checks FROM recent_passes WHERE time >= ? AND "
                               "time < ? ORDER BY time, rowid");
        passes.Bind(1, hour);
        passes.Bind(2, hour + kHour);
        while (passes.Step()) {
            const std::int64_t passTime = passes.Int(0);
            // Entries that do not decode are skipped as well.
            ForEachPassEntry(passes.Text(1), [&](std::int64_t site, std::string_view packed) {
                const auto address = addresses.find(site);
                if (address == addresses.end()) {
                    return;
                }
                if (auto checks = DecodeChecks(packed, passTime, address->second)) {
                    for (CheckRecord& check : *checks) {
                        // The key is the hour of each check, not of its pass. For example, a pass
                        // at 10:59:58 whose check lands at 11:00:01 goes into the 11:00 pack.
                        packs[{site, HourStartOf(check.time)}].push_back(std::move(check));
                    }
                }
            });
        }
        if (passes.Failed()) {
            return false;
        }
    }
    SqliteStatement existing(write_,
                             "SELECT checks FROM check_hours WHERE site_id = ? AND hour = ?");
    SqliteStatement store(write_, "INSERT OR REPLACE INTO check_hours VALUES(?, ?, ?)");
    for (auto& [key, checks] : packs) {
        const auto [site, packHour] = key;
        existing.Reset();
        existing.Bind(1, site);
        existing.Bind(2, packHour);
        if (existing.Step()) {
            // Checks that came late for an hour already packed join it.
            if (auto earlier = DecodeChecks(existing.Text(0), packHour, checks.front().address)) {
                checks.insert(checks.begin(), earlier->begin(), earlier->end());
            }
        } else if (existing.Failed()) {
            return false;
        }
        existing.Reset();
        // The sort is stable, so checks with equal times keep their order: the earlier packing
        // first, then the passes by time and rowid.
        std::stable_sort(checks.begin(), checks.end(),
                         [](const auto& a, const auto& b) { return a.time < b.time; });
        store.Reset();
        store.Bind(1, site);
        store.Bind(2, packHour);
        // EncodeChecks needs time order, which the sort above gives.
        store.BindBlob(3, EncodeChecks(checks, packHour));
        if (!store.Run()) {
            return false;
        }
    }
    SqliteStatement remove(write_, "DELETE FROM recent_passes WHERE time >= ? AND time < ?");
    remove.Bind(1, hour);
    remove.Bind(2, hour + kHour);
    // The delete and the commit are in one transaction, so a failure leaves the passes to be
    // packed again next time.
    return remove.Run() && transaction.Commit();
}

// Handles up to kSummaryBatch sites after sweepSite_ in one transaction. sweepSite_ moves only
// after the commit, so a failed batch is done again.
bool HistoryStore::SummarizeBatch(std::int64_t cutoff, bool& more) {
    SqliteTransaction transaction(write_);
    if (!transaction.Ok()) {
        return false;
    }
    std::vector<std::int64_t> sites;
    {
        SqliteStatement next(write_, "SELECT id FROM sites WHERE id > ? ORDER BY id LIMIT ?");
        next.Bind(1, sweepSite_);
        next.Bind(2, std::int64_t{kSummaryBatch});
        while (next.Step()) {
            sites.push_back(next.Int(0));
        }
        if (next.Failed()) {
            return false;
        }
    }
    SqliteStatement rows(write_,
                         "SELECT hour, checks FROM check_hours WHERE site_id = ? AND hour < ?");
    // An hour summarised a second time, such as when late checks were packed after its summary,
    // adds its counts and widens min and max. The median is replaced by the newer one.
    SqliteStatement store(write_,
                          "INSERT INTO summaries VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                          "ON CONFLICT(site_id, hour) DO UPDATE SET checks = checks + ?3, "
                          "failures = failures + ?4, min_ms = MIN(min_ms, ?5), "
                          "median_ms = ?6, max_ms = MAX(max_ms, ?7)");
    SqliteStatement remove(write_, "DELETE FROM check_hours WHERE site_id = ? AND hour < ?");
    for (const std::int64_t site : sites) {
        std::vector<HourSummary> summaries;
        rows.Reset();
        rows.Bind(1, site);
        rows.Bind(2, cutoff);
        while (rows.Step()) {
            const std::int64_t hour = rows.Int(0);
            // A packing that cannot be read still goes; its hour gets no summary.
            if (auto checks = DecodeChecks(rows.Text(1), hour, {})) {
                summaries.push_back(Summarize(hour, *checks));
            }
        }
        if (rows.Failed()) {
            return false;
        }
        rows.Reset();
        for (const HourSummary& summary : summaries) {
            store.Reset();
            store.Bind(1, site);
            store.Bind(2, summary.hour);
            store.Bind(3, std::int64_t{summary.checks});
            store.Bind(4, std::int64_t{summary.failures});
            store.Bind(5, std::int64_t{summary.minMs});
            store.Bind(6, std::int64_t{summary.medianMs});
            store.Bind(7, std::int64_t{summary.maxMs});
            if (!store.Run()) {
                return false;
            }
        }
        remove.Reset();
        remove.Bind(1, site);
        remove.Bind(2, cutoff);
        if (!remove.Run()) {
            return false;
        }
    }
    if (!transaction.Commit()) {
        return false;
    }
    // A batch of exactly kSummaryBatch sites reports more even when none follow. The next call
    // then finds no sites and ends with more false.
    more = sites.size() == kSummaryBatch;
    sweepSite_ = more ? sites.back() : 0;
    return true;
}

bool HistoryStore::DropExpired(std::int64_t now) {
    // Rows older than kSummarySeconds before now are dropped.
    const std::int64_t cutoff = now - kSummarySeconds;
    SqliteTransaction transaction(write_);
    if (!transaction.Ok()) {
        return false;
    }
    std::vector<std::int64_t> sites;
    {
        SqliteStatement all(write_, "SELECT id FROM sites");
        while (all.Step()) {
            sites.push_back(all.Int(0));
        }
        if (all.Failed()) {
            return false;
        }
    }
    // One seek per site on the summaries' key instead of a scan of the whole table.
    SqliteStatement summaries(write_, "DELETE FROM summaries WHERE site_id = ? AND hour < ?");
    SqliteStatement events(write_, "DELETE FROM events WHERE site_id = ? AND time < ?");
    for (std::int64_t site : sites) {
        // Both deletes take the site first and the cutoff second.
        for (SqliteStatement* statement : {&summaries, &events}) {
            statement->Reset();
            statement->Bind(1, site);
            statement->Bind(2, cutoff);
            if (!statement->Run()) {
                return false;
            }
        }
    }
    // Periods still open (with no end yet) are kept, however long ago they started.
    SqliteStatement periods(write_, "DELETE FROM own_down WHERE end IS NOT NULL AND end < ?");
    periods.Bind(1, cutoff);
    return periods.Run() && transaction.Commit();
}

}  // namespace orvalis
