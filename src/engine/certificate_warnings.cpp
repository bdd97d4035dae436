/*
 * Decides whether a site's certificate ends soon enough to warn about, warning once per expiry by
 * remembering for each address the expiry last warned for.
 */
#include "engine/certificate_warnings.h"

#include <cstdint>

namespace orvalis {

std::optional<int> CertificateWarnings::Due(const std::string& address, std::time_t expiry,
                                            std::time_t now, int thresholdDays) {
    constexpr std::int64_t kDay = 86400;
    if (thresholdDays <= 0) {
        return std::nullopt;
    }
    const std::int64_t left = static_cast<std::int64_t>(expiry) - static_cast<std::int64_t>(now);
    if (left > thresholdDays * kDay) {
        return std::nullopt;
    }
    // A changed expiry for a known address, as after a renewal, warns again; the same expiry stays
    // silent.
    const auto [warned, first] = warned_.try_emplace(address, expiry);
    if (!first) {
        if (warned->second == expiry) {
            return std::nullopt;
        }
        warned->second = expiry;
    }
    // Whole days round down: 1.5 days left gives 1, and expired gives 0.
    return left <= 0 ? 0 : static_cast<int>(left / kDay);
}

}  // namespace orvalis
