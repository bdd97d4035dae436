// The window's questions, answered on the read connection: long because each question reads
// both the single checks and the hourly summaries and joins them.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "history/check_codec.h"
#include "history/history_hours.h"
#include "history/history_store.h"

namespace orvalis {
namespace {

// Seconds in one hour. It widens the pass search in RecentChecks, sets the lower bound of the
// packed-hour search, and tells LatestCheck when an hour ends.
constexpr std::int64_t kHour = 3600;

// Only these three texts open or extend an outage in Outages. Any other status, including every
// "OK ..." text, closes an outage that is open.
bool IsDownStatus(std::string_view status) {
    return status == "Page Not Found" || status == "No Connection" || status == "SERVER DOWN";
}

// Length of the overlap of the half-open spans [aStart, aEnd) and [bStart, bEnd), never below
// zero. For example, [10, 20) and [15, 30) give min(20, 30) - max(10, 15) = 5, and [10, 20) and
// [25, 30) give -5, which is clamped to 0.
std::int64_t Overlap(std::int64_t aStart, std::int64_t aEnd, std::int64_t bStart,
                     std::int64_t bEnd) {
    return std::max<std::int64_t>(0, std::min(aEnd, bEnd) - std::max(aStart, bStart));
}

}  // namespace

// Returns none in two cases: the address is unknown, which leaves `error` untouched, or the read
// failed, which sets `error`. Callers tell the two apart by `error`, so an unknown site reads as
// empty history and not as a failure.
std::optional<std::int64_t> HistoryStore::SiteIdForRead(const std::string& address,
                                                        std::string& error) {
    if (!read_.IsOpen()) {
        error = "No history file is open";
        return std::nullopt;
    }
    SqliteStatement find(read_, "SELECT id FROM sites WHERE address = ?");
    find.Bind(1, address);
    if (find.Step()) {
        return find.Int(0);
    }
    // No row came back, so Failed() separates a missing site from a failed read.
    if (find.Failed()) {
        error = "History cannot be read: " + read_.Error();
    }
    return std::nullopt;
}

// Walks every recent pass in a window widened by an hour on each side. It decodes only this site's
// entries, keeps the checks in [from, to), and returns them sorted by time.
std::vector<CheckRecord> HistoryStore::RecentChecks(std::int64_t siteId, const std::string& address,
                                                    std::int64_t from, std::int64_t to,
                                                    std::string& error) {
    std::vector<CheckRecord> checks;
    // A check's time may lie a little before or after its pass's.
    SqliteStatement passes(read_,
                           "SELECT time, checks FROM recent_passes WHERE time > ? AND time < ? "
                           "ORDER BY time, rowid");
    // Widening stops at the int64 limits instead of overflowing. For example, from = 7200 binds
    // 3600, while from = INT64_MIN binds INT64_MIN.
    passes.Bind(1, from > INT64_MIN + kHour ? from - kHour : INT64_MIN);
    passes.Bind(2, to < INT64_MAX - kHour ? to + kHour : INT64_MAX);
    while (passes.Step()) {
        const std::int64_t passTime = passes.Int(0);
        // Each pass blob holds entries for many sites; entries of other sites are skipped. The
        // pass time is given to DecodeChecks, and an entry that does not decode is dropped without
        // an error.
        ForEachPassEntry(passes.Text(1), [&](std::int64_t site, std::string_view packed) {
            if (site != siteId) {
                return;
            }
            if (auto unpacked = DecodeChecks(packed, passTime, address)) {
                for (CheckRecord& check : *unpacked) {
                    if (check.time >= from && check.time < to) {
                        checks.push_back(std::move(check));
                    }
                }
            }
        });
    }
    // On a failed read, the error is set but the checks gathered so far are still returned.
    if (passes.Failed()) {
        error = "History cannot be read: " + read_.Error();
    }
    // The passes come in pass-time order, not check-time order, so the checks are sorted here. The
    // stable sort keeps the pass order for checks with equal times.
    std::stable_sort(checks.begin(), checks.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
    return checks;
}

// Selects hours with hour > from - kHour so the hour that holds `from` is included. For example,
// from = 5000 gives hour > 1400, which takes the row of hour 3600 (3600..7199) but not the row of
// hour 0. Rows come oldest first.
void HistoryStore::ForEachPackedHour(
    std::int64_t siteId, std::int64_t from, std::int64_t to, std::string& error,
    const std::function<void(std::int64_t, std::string_view)>& visit) {
    SqliteStatement hours(read_,
                          "SELECT hour, checks FROM check_hours WHERE site_id = ? AND hour > ? "
                          "AND hour < ? ORDER BY hour");
    hours.Bind(1, siteId);
    hours.Bind(2, from - kHour);
    hours.Bind(3, to);
    while (hours.Step()) {
        visit(hours.Int(0), hours.Text(1));
    }
    if (hours.Failed()) {
        error = "History cannot be read: " + read_.Error();
    }
}

// Packed hours come first, then the recent passes. Both parts are clipped to [from, to) and both
// share one `error`.
std::vector<CheckRecord> HistoryStore::ReadChecks(std::int64_t siteId, const std::string& address,
                                                  std::int64_t from, std::int64_t to,
                                                  std::string& error) {
    std::vector<CheckRecord> checks;
    ForEachPackedHour(siteId, from, to, error, [&](std::int64_t hour, std::string_view packed) {
        if (auto unpacked = DecodeChecks(packed, hour, address)) {
            for (CheckRecord& check : *unpacked) {
                if (check.time >= from && check.time < to) {
                    checks.push_back(std::move(check));
                }
            }
        }
    });
    // Marks the seam between the packed part and the recent part.
    const std::size_t packed = checks.size();
    for (CheckRecord& check : RecentChecks(siteId, address, from, to, error)) {
        checks.push_back(std::move(check));
    }
    // Each part is already in time order, so a sort is needed only when the seam runs backwards.
    // For example, if the last packed check is at 7300 and the first recent check is at 7250, the
    // whole list is sorted.
    if (packed > 0 && packed < checks.size() && checks[packed].time < checks[packed - 1].time) {
        std::stable_sort(checks.begin(), checks.end(),
                         [](const auto& a, const auto& b) { return a.time < b.time; });
    }
    return checks;
}

// Same sources as ReadChecks, but it keeps only the figures the counts need. The packed part is
// followed by the recent part, and the result is not sorted.
std::vector<CheckFigures> HistoryStore::ReadFigures(std::int64_t siteId, const std::string& address,
                                                    std::int64_t from, std::int64_t to,
                                                    std::string& error) {
    std::vector<CheckFigures> figures;
    ForEachPackedHour(siteId, from, to, error, [&](std::int64_t hour, std::string_view packed) {
        ReadCheckFigures(packed, hour, figures);
    });
    // The first hour row can begin before `from` and the last one can reach past `to`, so the
    // decoded figures are trimmed to [from, to) here.
    std::erase_if(figures,
                  [&](const CheckFigures& check) { return check.time < from || check.time >= to; });
    // Recent checks are already clipped by RecentChecks, so they need no trim.
    for (const CheckRecord& check : RecentChecks(siteId, address, from, to, error)) {
        figures.push_back(
            {check.time, check.verdict, check.ownConnectionDown, check.totalMs, check.firstByteMs});
    }
    return figures;
}

// The lower bound is rounded down to the start of the hour, so the hour that holds `from` counts
// in full. For example, from = 5000 gives hour >= 3600.
std::vector<HourSummary> HistoryStore::ReadSummaries(std::int64_t siteId, std::int64_t from,
                                                     std::int64_t to, std::string& error) {
    std::vector<HourSummary> hours;
    SqliteStatement rows(read_,
                         "SELECT hour, checks, failures, min_ms, median_ms, max_ms FROM summaries "
                         "WHERE site_id = ? AND hour >= ? AND hour < ? ORDER BY hour");
    rows.Bind(1, siteId);
    rows.Bind(2, HourStartOf(from));
    rows.Bind(3, to);
    while (rows.Step()) {
        hours.push_back({rows.Int(0), static_cast<int>(rows.Int(1)), static_cast<int>(rows.Int(2)),
                         static_cast<int>(rows.Int(3)), static_cast<int>(rows.Int(4)),
                         static_cast<int>(rows.Int(5))});
    }
    if (rows.Failed()) {
        error = "History cannot be read: " + read_.Error();
    }
    return hours;
}

// Adds up, over every own_down period, the part that lies in [from, to); no site is involved. A
// period with no end is treated as running to `to`. For example, a period [100, open) and a range
// [150, 400) give 250.
std::int64_t HistoryStore::OwnDownOverlap(std::int64_t from, std::int64_t to, std::string& error) {
    SqliteStatement periods(read_,
                            "SELECT start, end FROM own_down WHERE start < ? AND "
                            "(end IS NULL OR end > ?)");
    periods.Bind(1, to);
    periods.Bind(2, from);
    std::int64_t total = 0;
    while (periods.Step()) {
        total += Overlap(from, to, periods.Int(0), periods.OptionalInt(1).value_or(to));
    }
    if (periods.Failed()) {
        error = "History cannot be read: " + read_.Error();
    }
    return total;
}

// Returns an empty list with no error when the address is unknown. The error is copied out only
// when the caller asked for it.
std::vector<CheckRecord> HistoryStore::Checks(const std::string& address, std::int64_t from,
                                              std::int64_t to, std::string* error) {
    std::scoped_lock lock(readLock_);
    std::string failure;
    std::vector<CheckRecord> checks;
    if (const auto site = SiteIdForRead(address, failure)) {
        checks = ReadChecks(*site, address, from, to, failure);
    }
    if (error) {
        *error = failure;
    }
    return checks;
}

CheckLookup HistoryStore::LastCheck(const std::string& address) {
    return LatestCheck(address, [](const CheckRecord&) { return true; });
}

// Finds the newest check that carries a certificate expiry; a check without one is passed over.
CheckLookup HistoryStore::LastCertificate(const std::string& address) {
    return LatestCheck(
        address, [](const CheckRecord& check) { return check.certificateExpiry.has_value(); });
}

// Searches the recent passes, then the packed hours from newest to oldest, and returns the newest
// check that `wanted` accepts. Read failures go into result.error.
CheckLookup HistoryStore::LatestCheck(const std::string& address,
                                      bool (*wanted)(const CheckRecord&)) {
    std::scoped_lock lock(readLock_);
    CheckLookup result;
    const auto site = SiteIdForRead(address, result.error);
    if (!site) {
        return result;
    }
    const auto recent = RecentChecks(*site, address, INT64_MIN, INT64_MAX, result.error);
    // RecentChecks sorts by time, so a reverse search finds the newest match.
    if (const auto found = std::find_if(recent.rbegin(), recent.rend(), wanted);
        found != recent.rend()) {
        result.check = *found;
    }
    // Back through the packed hours, newest first, while one could hold a later check.
    SqliteStatement hours(read_,
                          "SELECT hour, checks FROM check_hours WHERE site_id = ? "
                          "ORDER BY hour DESC");
    hours.Bind(1, *site);
    while (hours.Step()) {
        // No check in this hour or any older one can be later than the one found. For example,
        // with a check found at 10000, hour 7200 still runs to 10800 and is read, but hour 3600
        // ends at 7200 and the search stops.
        if (result.check && hours.Int(0) + kHour <= result.check->time) {
            break;
        }
        // An hour that does not decode is skipped; the search goes on to older hours.
        const auto unpacked = DecodeChecks(hours.Text(1), hours.Int(0), address);
        if (!unpacked) {
            continue;
        }
        const auto found = std::find_if(unpacked->rbegin(), unpacked->rend(), wanted);
        if (found != unpacked->rend()) {
            // A match from the hour replaces the recent one only when it is later. The loop then
            // stops, since older hours end no later than this one.
            if (!result.check || found->time > result.check->time) {
                result.check = *found;
            }
            break;
        }
    }
    if (hours.Failed()) {
        result.error = "History cannot be read: " + read_.Error();
    }
    return result;
}

// Replays the site's status changes in time order, up to `to`. Each run of down statuses becomes
// one outage, and the outage ends at the first status that is not down.
OutageList HistoryStore::Outages(const std::string& address, std::int64_t from, std::int64_t to) {
    std::scoped_lock lock(readLock_);
    OutageList result;
    const auto site = SiteIdForRead(address, result.error);
    if (!site) {
        return result;
    }
    // Every change up to the range's end: an outage that began before the range still counts.
    std::vector<Outage> all;
    SqliteStatement events(read_,
                           "SELECT time, to_status FROM events WHERE site_id = ? AND time < ? "
                           "ORDER BY time, rowid");
    events.Bind(1, *site);
    events.Bind(2, to);
    // Tells whether the last outage in `all` is still running.
    bool open = false;
    while (events.Step()) {
        const std::int64_t time = events.Int(0);
        const std::string status = events.Text(1);
        if (IsDownStatus(status)) {
            if (!open) {
                // The duration and the own-down seconds are filled in after the whole replay.
                all.push_back({time, std::nullopt, 0, {}, 0});
                open = true;
            }
            // Each down status is kept once, in the order it was first seen.
            auto& seen = all.back().seen;
            if (std::find(seen.begin(), seen.end(), status) == seen.end()) {
                seen.push_back(status);
            }
        } else if (open) {
            all.back().end = time;
            open = false;
        }
    }
    if (events.Failed()) {
        result.error = "History cannot be read: " + read_.Error();
        // A failed read returns no outages, not a partial list.
        return result;
    }
    for (Outage& outage : all) {
        const std::int64_t end = outage.end.value_or(to);
        // Skips outages that ended at or before `from`; an outage still running is always kept.
        // For example, with from = 1000, an outage [200, 800) is skipped and [200, 1200) is kept.
        if (end <= from && outage.end) {
            continue;
        }
        // Measured from the outage's real start, not clipped at `from`. In the example above, the
        // duration is 1000.
        outage.durationSeconds = end - outage.start;
        outage.ownConnectionDownSeconds = OwnDownOverlap(outage.start, end, result.error);
        // Drops an outage whose whole length fell while the user's connection was down. A
        // zero-length outage is kept because of the durationSeconds > 0 test.
        if (outage.durationSeconds > 0 &&
            outage.ownConnectionDownSeconds >= outage.durationSeconds) {
            continue;
        }
        result.outages.push_back(std::move(outage));
    }
    return result;
}

// Counts single checks, packed and recent, leaving out those made while the user's connection was
// down. It then adds the hourly summaries' counts as they stand.
Uptime HistoryStore::UptimeOf(const std::string& address, std::int64_t from, std::int64_t to) {
    std::scoped_lock lock(readLock_);
    Uptime result;
    const auto site = SiteIdForRead(address, result.error);
    if (!site) {
        return result;
    }
    for (const CheckFigures& check : ReadFigures(*site, address, from, to, result.error)) {
        if (check.ownConnectionDown) {
            ++result.excludedChecks;
            continue;
        }
        ++result.checks;
        result.failures += check.verdict == CheckVerdict::Failed ? 1 : 0;
    }
    for (const HourSummary& hour : ReadSummaries(*site, from, to, result.error)) {
        result.checks += hour.checks;
        result.failures += hour.failures;
    }
    result.ownConnectionDownSeconds = OwnDownOverlap(from, to, result.error);
    // Without counted checks, percent stays empty, which avoids dividing by zero. For example, 200
    // checks with 3 failures give 98.5.
    if (result.checks > 0) {
        result.percent =
            100.0 * static_cast<double>(result.checks - result.failures) / result.checks;
    }
    return result;
}

// Gathers summary hours and answered single checks. It finds the slowest value and a weighted
// median over both.
ResponseTimes HistoryStore::ResponseTimesOf(const std::string& address, std::int64_t from,
                                            std::int64_t to) {
    std::scoped_lock lock(readLock_);
    ResponseTimes result;
    const auto site = SiteIdForRead(address, result.error);
    if (!site) {
        return result;
    }
    // Each value with its weight: a single check weighs one, an hour its answered checks.
    std::vector<std::pair<int, std::int64_t>> weighted;
    // Strict > keeps the first value seen when two are equal: hours are looked at before single
    // checks.
    auto slowest = [&](int ms, std::int64_t at) {
        if (!result.slowestMs || ms > *result.slowestMs) {
            result.slowestMs = ms;
            result.slowestAt = at;
        }
    };
    result.hours = ReadSummaries(*site, from, to, result.error);
    for (const HourSummary& hour : result.hours) {
        const int answered = hour.checks - hour.failures;
        // An hour whose checks all failed has no times to contribute.
        if (answered > 0) {
            weighted.emplace_back(hour.medianMs, answered);
            slowest(hour.maxMs, hour.hour);
        }
    }
    for (const CheckFigures& check : ReadFigures(*site, address, from, to, result.error)) {
        // Changed and Unchanged checks both count as answered; only Failed checks give no point.
        if (check.verdict != CheckVerdict::Failed) {
            result.points.push_back({check.time, check.totalMs, check.firstByteMs});
            weighted.emplace_back(check.totalMs, 1);
            slowest(check.totalMs, check.time);
        }
    }
    if (!weighted.empty()) {
        // Pairs sort by milliseconds first, which the cumulative scan below needs.
        std::sort(weighted.begin(), weighted.end());
        std::int64_t total = 0;
        for (const auto& entry : weighted) {
            total += entry.second;
        }
        std::int64_t seen = 0;
        for (const auto& [ms, weight] : weighted) {
            seen += weight;
            // The median is the first value at which the running weight passes half the total. For
            // example, (100,1), (200,3), (300,1) give a total of 5: at 100, 2 > 5 fails; at 200,
            // seen is 4, 8 > 5 holds, so the median is 200.
            if (seen * 2 > total) {
                result.medianMs = ms;
                break;
            }
        }
    }
    return result;
}

}  // namespace orvalis
