#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "engine/clock.h"
#include "engine/page_fingerprint.h"
#include "engine/probe_result.h"
#include "platform/stop_signal.h"

namespace orvalis {

/// What the fetch behind a probe measured, whatever the verdict; a failed fetch leaves zeros and
/// empties where nothing arrived.
struct ProbeMeasures {
    /// HTTP status of the final response; 0 when none arrived.
    int httpStatus = 0;
    /// The whole fetch, redirects included.
    std::chrono::milliseconds totalTime{0};
    /// Until the first byte of the final response.
    std::chrono::milliseconds firstByteTime{0};
    /// The address after redirects; empty when no response arrived.
    std::string finalAddress;
    /// Body bytes received.
    std::uint64_t bytes = 0;
    /// When the certificate of the https server that answered expires.
    std::optional<std::time_t> certificateExpiry;

    /// Field-by-field equality, for tests.
    bool operator==(const ProbeMeasures&) const = default;
};

/// What a probe may consult while it runs: a stop request that aborts a fetch or wait at once,
/// and the clock for the refresh retry's wait. Defaults: no stop, the real clock.
struct ProbeContext {
    const StopSignal* stop = nullptr;
    Clock* clock = nullptr;
    /// Receives, when given, why the page failed, in a few words for the user.
    std::string* failure = nullptr;
    /// Receives, when given, what the page's last fetch measured.
    ProbeMeasures* measures = nullptr;
};

/// Fetches a page, rejects an HTTP error status (400 or more), an empty body and the 404 title,
/// retries once on the refresh tag, and compares the body's fingerprint with `words` (which
/// receive the new fingerprint on success).
ProbeResult ProbePage(const std::string& address, FingerprintWords& words, bool isRetry = false,
                      const ProbeContext& context = {});

/// Computes the fingerprint of `content` into `words`; ProbeChanged when it differs from a stored
/// non-zero fingerprint.
ProbeResult UpdateFingerprint(std::string_view content, FingerprintWords& words);

/// True when the address (or bare host name) opens at all, whatever its HTTP status; a server
/// whose certificate is rejected answers too.
bool IsReachable(const std::string& text, const ProbeContext& context = {});

}  // namespace orvalis
