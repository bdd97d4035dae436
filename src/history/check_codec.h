#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_record.h"

namespace orvalis {

/// Packs the checks of one site in one hour into a few bytes each: each field is written only
/// when it differs from the check before, and the common "OK hh:mm:ss" status costs nothing when
/// it tells the check's own time. `checks` must be in time order, all at or after `hourStart`.
std::string EncodeChecks(const std::vector<CheckRecord>& checks, std::int64_t hourStart);

/// Unpacks what EncodeChecks made, giving every check `address`; nothing when the bytes are not
/// such a packing.
std::optional<std::vector<CheckRecord>> DecodeChecks(std::string_view bytes, std::int64_t hourStart,
                                                     const std::string& address);

}  // namespace orvalis
