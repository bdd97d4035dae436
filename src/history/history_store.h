#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "history/check_codec.h"
#include "history/history_record.h"
#include "history/sqlite_db.h"

namespace orvalis {

/// How the history file is open.
enum class HistoryMode { Closed, ReadWrite, ReadOnly };

/// What a write or an open did: ok, or why not, in words for the user.
struct HistoryOutcome {
    /// True when it worked.
    bool ok = true;
    /// Why it did not, with the file's path and the reason.
    std::string error;
};

/// One period in which a site's page failed.
struct Outage {
    /// When the first failure was recorded.
    std::int64_t start = 0;
    /// When the page answered again; none while it still fails.
    std::optional<std::int64_t> end;
    /// Seconds from start to end, or to the end of the asked range while open.
    std::int64_t durationSeconds = 0;
    /// The statuses the row showed, in the order first seen ("Page Not Found", "SERVER DOWN").
    std::vector<std::string> seen;
    /// Seconds of the outage in which the user's own connection was down.
    std::int64_t ownConnectionDownSeconds = 0;
};

/// A site's outages in a range.
struct OutageList {
    /// Oldest first.
    std::vector<Outage> outages;
    /// Empty unless the history could not be read.
    std::string error;
};

/// How often a site answered in a range.
struct Uptime {
    /// Checks counted (those made while the own connection was down are left out).
    std::int64_t checks = 0;
    /// Counted checks that failed.
    std::int64_t failures = 0;
    /// Share of counted checks that did not fail, in percent; none without counted checks.
    std::optional<double> percent;
    /// Checks left out because the own connection was down.
    std::int64_t excludedChecks = 0;
    /// Seconds of the range in which the own connection was down, to say what was left out.
    std::int64_t ownConnectionDownSeconds = 0;
    /// Empty unless the history could not be read.
    std::string error;
};

/// One answered check's times.
struct ResponsePoint {
    /// When the check was made.
    std::int64_t time = 0;
    /// Total time in milliseconds.
    int totalMs = 0;
    /// Time to the first byte in milliseconds.
    int firstByteMs = 0;
};

/// What is kept of one site's hour once its single checks are gone.
struct HourSummary {
    /// Start of the hour.
    std::int64_t hour = 0;
    /// Checks made while the own connection was up.
    int checks = 0;
    /// Of these, the failed ones.
    int failures = 0;
    /// Fastest, median and slowest total time of the answered checks, in milliseconds.
    int minMs = 0;
    /// See minMs.
    int medianMs = 0;
    /// See minMs.
    int maxMs = 0;
};

/// A site's response times in a range.
struct ResponseTimes {
    /// Single answered checks, oldest first, where they are still kept.
    std::vector<ResponsePoint> points;
    /// Hourly summaries for the part of the range older than the single checks.
    std::vector<HourSummary> hours;
    /// Median total time (hours count by their median, weighted by their checks).
    std::optional<int> medianMs;
    /// Slowest total time.
    std::optional<int> slowestMs;
    /// When the slowest was seen (the hour's start for a summary).
    std::int64_t slowestAt = 0;
    /// Empty unless the history could not be read.
    std::string error;
};

/// A check looked up, or why it could not be.
struct CheckLookup {
    /// The check; none when the site has none.
    std::optional<CheckRecord> check;
    /// Empty unless the history could not be read.
    std::string error;
};

/// What one Prune call did.
struct PruneOutcome {
    /// True when nothing failed.
    bool ok = true;
    /// Why it failed.
    std::string error;
    /// True when all due work is done; false when the time budget ran out first.
    bool finished = true;
};

/// The history of every check, kept in one SQLite file. Writes (RecordPass, Prune, ClearSite)
/// and queries use two connections, each behind its own lock: the checker writes from its
/// thread while the window reads from its own. Open and Close come before and after that, on one
/// thread. Nothing here throws; failures come back as values.
class HistoryStore {
   public:
    /// The schema this build writes.
    static constexpr int kSchemaVersion = 2;
    /// Single checks are kept this long, then only hourly summaries.
    static constexpr std::int64_t kRawSeconds = 90 * 86400;
    /// Hourly summaries, events and own-connection periods are kept this long.
    static constexpr std::int64_t kSummarySeconds = 730 * 86400;

    HistoryStore() = default;
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    /// The file for the given XDG_DATA_HOME and HOME (either may be null or relative, which
    /// means unset); empty when neither gives a folder.
    static std::string PathFor(const char* dataHome, const char* home);
    /// The file of the current user, from the environment.
    static std::string DefaultPath();

    /// Opens or creates the history at `path`, bringing an older schema up to date. A damaged
    /// file is moved aside and a new one started; a file of a newer schema is opened read-only.
    /// Both leave a Notice().
    HistoryOutcome Open(const std::string& path);
    /// Closes both connections.
    void Close();
    /// Whether and how the file is open.
    HistoryMode Mode() const { return mode_; }
    /// What the user should be told about the last Open, or empty.
    const std::string& Notice() const { return notice_; }
    /// The file's path as opened.
    const std::string& Path() const { return path_; }

    /// Stores one pass in one transaction: its checks, its status changes and the opening or
    /// closing of an own-connection down period. Nothing of the pass is stored when it fails.
    HistoryOutcome RecordPass(const PassRecord& pass);
    /// Moves complete hours into their packed form, turns single checks past kRawSeconds into
    /// hourly summaries and drops what is past kSummarySeconds; works in batches and stops
    /// once `budget` is spent.
    PruneOutcome Prune(std::int64_t now, std::chrono::milliseconds budget);
    /// Forgets everything about the site with this address.
    HistoryOutcome ClearSite(const std::string& address);

    /// The latest check of a site.
    CheckLookup LastCheck(const std::string& address);
    /// Every check of a site in [from, to), oldest first, where single checks are still kept.
    std::vector<CheckRecord> Checks(const std::string& address, std::int64_t from, std::int64_t to,
                                    std::string* error = nullptr);
    /// The site's outages that overlap [from, to); those wholly inside a period in which the own
    /// connection was down are left out.
    OutageList Outages(const std::string& address, std::int64_t from, std::int64_t to);
    /// The site's uptime in [from, to), leaving out the own connection's down time.
    Uptime UptimeOf(const std::string& address, std::int64_t from, std::int64_t to);
    /// The site's response times in [from, to).
    ResponseTimes ResponseTimesOf(const std::string& address, std::int64_t from, std::int64_t to);
    /// The latest check of the site that saw a certificate (its expiry is on it).
    CheckLookup LastCertificate(const std::string& address);

   private:
    HistoryOutcome OpenFile(bool allowMoveAside);
    HistoryOutcome WriteFailure(std::string_view what);
    bool Migrate(int from);
    bool MoveAside();
    std::optional<std::int64_t> SiteIdForWrite(const std::string& address);
    std::optional<std::int64_t> SiteIdForRead(const std::string& address, std::string& error);
    bool CompactHour(std::int64_t hour);
    bool ForgetRecentChecks(std::int64_t siteId);
    std::map<std::int64_t, std::string> SiteAddresses(SqliteConnection& connection);
    bool SummarizeBatch(std::int64_t cutoff, bool& more);
    bool DropExpired(std::int64_t now);
    CheckLookup LatestCheck(const std::string& address, bool (*wanted)(const CheckRecord&));
    std::vector<CheckRecord> RecentChecks(std::int64_t siteId, const std::string& address,
                                          std::int64_t from, std::int64_t to, std::string& error);
    void ForEachPackedHour(std::int64_t siteId, std::int64_t from, std::int64_t to,
                           std::string& error,
                           const std::function<void(std::int64_t, std::string_view)>& visit);
    std::vector<CheckRecord> ReadChecks(std::int64_t siteId, const std::string& address,
                                        std::int64_t from, std::int64_t to, std::string& error);
    std::vector<CheckFigures> ReadFigures(std::int64_t siteId, const std::string& address,
                                          std::int64_t from, std::int64_t to, std::string& error);
    std::vector<HourSummary> ReadSummaries(std::int64_t siteId, std::int64_t from, std::int64_t to,
                                           std::string& error);
    std::int64_t OwnDownOverlap(std::int64_t from, std::int64_t to, std::string& error);

    std::string path_;
    std::string notice_;
    HistoryMode mode_ = HistoryMode::Closed;
    std::mutex writeLock_;
    SqliteConnection write_;
    std::unordered_map<std::string, std::int64_t> siteIds_;
    std::int64_t lastExpiryDay_ = -1;
    std::int64_t summarizedCutoff_ = INT64_MIN;
    std::int64_t sweepCutoff_ = INT64_MIN;
    std::int64_t sweepSite_ = 0;
    std::mutex readLock_;
    SqliteConnection read_;
};

}  // namespace orvalis
