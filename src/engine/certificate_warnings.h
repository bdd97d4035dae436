#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>

namespace orvalis {

/// Decides when a site's certificate deserves a warning: once as it comes within the threshold,
/// and again only for another certificate (a renewed one, with another end) that comes within
/// it too. Used by one thread at a time.
class CertificateWarnings {
   public:
    /// The whole days left before `expiry` when a warning about the site at `address` is due
    /// now, else none. A threshold of 0 or less means no warnings.
    std::optional<int> Due(const std::string& address, std::time_t expiry, std::time_t now,
                           int thresholdDays);

   private:
    // The end of the certificate each site was last warned about.
    std::unordered_map<std::string, std::time_t> warned_;
};

}  // namespace orvalis
