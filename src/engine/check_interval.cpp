/*
 * Converts a check interval in a named unit into milliseconds.
 */
#include "engine/check_interval.h"

namespace orvalis {

std::int64_t UnitFactorMs(const std::string& metric) {
    if (metric == "seconds") {
        return 1000;
    }
    if (metric == "hours") {
        return 3600000;
    }
    // Any other unit name counts as minutes.
    return 60000;
}

std::int64_t WaitTargetMs(std::int32_t interval, const std::string& metric) {
    if (interval < 0) {
        return 0;
    }
    // Example: 5 with "hours" gives 18,000,000 ms.
    return static_cast<std::int64_t>(interval) * UnitFactorMs(metric);
}

}  // namespace orvalis
