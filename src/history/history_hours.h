#pragma once

#include <cstdint>

namespace orvalis {

/// The start of the hour that holds `time`.
inline std::int64_t HourStartOf(std::int64_t time) { return time - ((time % 3600) + 3600) % 3600; }

}  // namespace orvalis
