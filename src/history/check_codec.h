#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_record.h"

namespace orvalis {

/// Packs the checks of one site in one hour into a few bytes each: each field is written only
/// when it differs from the check before, and the common "OK hh:mm:ss" status costs nothing when
/// it tells the check's own time. `checks` must be in time order; times are written against
/// `hourStart`.
std::string EncodeChecks(std::span<const CheckRecord> checks, std::int64_t hourStart);

/// Unpacks what EncodeChecks made, giving every check `address`; nothing when the bytes are not
/// such a packing.
std::optional<std::vector<CheckRecord>> DecodeChecks(std::string_view bytes, std::int64_t hourStart,
                                                     const std::string& address);

/// The numbers of a check that uptime and response times need.
struct CheckFigures {
    /// When the check was made.
    std::int64_t time = 0;
    /// Unchanged, changed or failed.
    CheckVerdict verdict = CheckVerdict::Unchanged;
    /// True when the own connection was down.
    bool ownConnectionDown = false;
    /// Total time in milliseconds.
    int totalMs = 0;
    /// Time to the first byte in milliseconds.
    int firstByteMs = 0;
};

/// Appends the figures of each check EncodeChecks packed, without making its texts; false (and
/// nothing appended) when the bytes are not such a packing.
bool ReadCheckFigures(std::string_view bytes, std::int64_t hourStart,
                      std::vector<CheckFigures>& figures);

/// Appends one check of a pass, packed against the pass's time and tagged with its site's id.
void AppendPassEntry(std::string& out, std::int64_t siteId, const CheckRecord& check,
                     std::int64_t passTime);

/// Appends an entry that ForEachPassEntry gave, as it was.
void AppendPassEntryBytes(std::string& out, std::int64_t siteId, std::string_view packed);

/// Calls `visit` with the site id and the packed check (for DecodeChecks against the pass's
/// time) of each entry AppendPassEntry wrote; false when the bytes end in the middle of one.
bool ForEachPassEntry(std::string_view bytes,
                      const std::function<void(std::int64_t, std::string_view)>& visit);

}  // namespace orvalis
