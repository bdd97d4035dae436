#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvalis {

/// What one check decided about its page.
enum class CheckVerdict { Unchanged = 0, Changed = 1, Failed = 2 };

/// One check of one site as the checker hands it over. Times are seconds since the epoch (UTC).
struct CheckRecord {
    /// The site's address, byte for byte as in the list.
    std::string address;
    /// When the check was made.
    std::int64_t time = 0;
    /// Unchanged, changed or failed.
    CheckVerdict verdict = CheckVerdict::Unchanged;
    /// The status text the row got ("OK 14:02:03", "No Connection", ...).
    std::string status;
    /// The HTTP status code; 0 when no answer came.
    int httpCode = 0;
    /// Total time of the fetch in milliseconds.
    int totalMs = 0;
    /// Time to the first byte in milliseconds.
    int firstByteMs = 0;
    /// The address after redirects; empty when none was reached.
    std::string finalAddress;
    /// Bytes of the page.
    std::int64_t bytes = 0;
    /// When the server's certificate expires; none for plain HTTP or no answer.
    std::optional<std::int64_t> certificateExpiry;
    /// True when the user's own connection was down during the pass that made this check.
    bool ownConnectionDown = false;

    /// Field-by-field equality, for tests and merging.
    bool operator==(const CheckRecord&) const = default;
};

/// A site's status changing from one text to another.
struct StatusEvent {
    /// The site's address.
    std::string address;
    /// When the change happened; 0 takes the pass's time.
    std::int64_t time = 0;
    /// The status before.
    std::string from;
    /// The status after.
    std::string to;
};

/// One checking pass: what RecordPass stores in one transaction.
struct PassRecord {
    /// When the pass ran.
    std::int64_t time = 0;
    /// Every check the pass made.
    std::vector<CheckRecord> checks;
    /// Every status change the pass made.
    std::vector<StatusEvent> events;
    /// True when the pass found the user's own connection down.
    bool ownConnectionDown = false;
};

}  // namespace orvalis
