#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/certificate_problem.h"
#include "platform/stop_signal.h"

namespace orvalis {

/// Bounds every HTTP transfer obeys, so one stalled server cannot hold the checker forever.
struct HttpLimits {
    /// Longest wait for name lookup and connection.
    std::chrono::milliseconds connectTimeout{25000};
    /// A transfer slower than this many bytes per second ...
    long stallBytesPerSecond = 1;
    /// ... for this long is aborted.
    std::chrono::seconds stallTime{30};
    /// Most redirects followed before the fetch fails.
    long maxRedirects = 10;
    /// Longest a whole transfer may take, so a body that never ends (a live stream behind a
    /// monitored address) cannot hold the checker forever.
    std::chrono::seconds transferTimeout{300};
};

/// The limits in force; process-wide.
HttpLimits CurrentHttpLimits();
/// Replaces the limits for every later transfer (tests shorten them).
void SetHttpLimits(const HttpLimits& limits);

/// How a fetch ended.
enum class FetchOutcome {
    /// The response opened and its body (or, for a headers-only fetch, its headers) arrived.
    Complete,
    /// The response opened but the connection broke off during the body.
    Cut,
    /// Nothing opened, or the transfer timed out: no such host, refused, TLS, too many redirects.
    Failed,
    /// The stop signal ended the transfer.
    Stopped,
};

/// Why a fetch opened no usable response, as far as the client can tell.
enum class FetchError {
    /// Nothing went wrong, or the fetch was stopped.
    None,
    /// The address is not one the client can fetch.
    BadAddress,
    /// The server's name did not resolve.
    NameNotFound,
    /// The server refused the connection.
    Refused,
    /// No route to the server, or another failure to connect.
    NoRoute,
    /// The time limits ran out.
    TimedOut,
    /// The server's certificate was rejected; see CertificateProblem.
    Certificate,
    /// The redirect limit was reached.
    TooManyRedirects,
    /// Anything else; FetchReport::errorText says what.
    Other,
};

/// What a fetch found out besides its outcome, so a failure can be told to the user.
struct FetchReport {
    /// HTTP status of the final response; 0 when none arrived.
    int httpStatus = 0;
    /// That response's reason phrase as the server sent it; HTTP/2 sends none.
    std::string statusText;
    /// Why nothing usable opened.
    FetchError error = FetchError::None;
    /// For FetchError::Certificate: what was wrong with the certificate.
    CertificateProblem certificate = CertificateProblem::None;
    /// For an expired or not yet valid certificate: the end or the start of its validity.
    std::time_t certificateDate = 0;
    /// Whole seconds the transfer took, rounded.
    long seconds = 0;
    /// The whole transfer, redirects included, as libcurl timed it.
    std::chrono::microseconds totalTime{0};
    /// From the start until the first byte of the final response; 0 when none arrived.
    std::chrono::microseconds firstByteTime{0};
    /// The address the final response came from, after redirects; empty when none arrived.
    std::string finalUrl;
    /// Body bytes of the final response as they came off the wire.
    std::uint64_t bodyBytes = 0;
    /// When the certificate of the server that sent the final response expires; none for plain
    /// HTTP or when no response arrived. Read from the connection itself, so a reused connection
    /// reports it as well as a new one.
    std::optional<std::time_t> certificateExpiry;
    /// The client's own words for FetchError::Other and CertificateProblem::Other.
    std::string errorText;
};

/// One GET request.
struct FetchRequest {
    /// The address, scheme included.
    std::string url;
    /// The User-Agent header.
    std::string agent;
    /// Ends the transfer once the final response's headers are in; no body byte is read.
    bool headersOnly = false;
    /// Aborts the transfer when set; may be null.
    const StopSignal* stop = nullptr;
    /// Receives the body piece by piece as it arrives; may be empty.
    std::function<void(std::string_view)> onBody;
    /// Receives what the fetch found out; may be null.
    FetchReport* report = nullptr;
};

/// Fetches with caching switched off (Pragma and Cache-Control no-cache), redirects followed,
/// the proxy of the usual environment variables, TLS certificates verified and the connection
/// kept for the next fetch of the same thread. The authorities trusted are the system's, or those
/// of the file that SSL_CERT_FILE names, as for the mail client. Blocks until the transfer ends.
FetchOutcome Fetch(const FetchRequest& request);

}  // namespace orvalis
