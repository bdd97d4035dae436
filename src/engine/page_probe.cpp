#include "engine/page_probe.h"

#include "engine/failure_reason.h"
#include "engine/fingerprint_accumulator.h"
#include "engine/fingerprint_sums.h"
#include "engine/reachable_address.h"
#include "platform/http_client.h"

namespace orvalis {

namespace {

constexpr const char* kProbeAgent = "OrvalisPro";
constexpr const char* kReachableAgent =
    "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; Mozilla/4.0 (compatible; MSIE 6.0; "
    "Windows NT 5.1; SV1) ; .NET CLR 1.1.4322; .NET CLR 2.0.50727)";
constexpr int kRefreshRetryMs = 2000;

const StopSignal& NeverStop() {
    static const StopSignal never;
    return never;
}

ProbeMeasures MeasuresOf(const FetchReport& report) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    ProbeMeasures measures;
    measures.httpStatus = report.httpStatus;
    measures.totalTime = duration_cast<milliseconds>(report.totalTime);
    measures.firstByteTime = duration_cast<milliseconds>(report.firstByteTime);
    measures.finalAddress = report.finalUrl;
    measures.bytes = report.bodyBytes;
    measures.certificateExpiry = report.certificateExpiry;
    return measures;
}

ProbeResult Failed(const ProbeContext& context, std::string reason) {
    if (context.failure != nullptr) {
        *context.failure = std::move(reason);
    }
    return ProbeFailed;
}

}  // namespace

ProbeResult ProbePage(const std::string& address, FingerprintWords& words, bool isRetry,
                      const ProbeContext& context) {
    // The body is judged as it arrives, so neither its size nor its end matter to memory.
    FingerprintAccumulator body;
    FetchRequest request;
    request.url = address;
    request.agent = kProbeAgent;
    request.stop = context.stop;
    request.onBody = [&body](std::string_view piece) { body.Add(piece); };
    FetchReport report;
    request.report = &report;

    const FetchOutcome outcome = Fetch(request);
    // A refresh retry's fetch replaces these: its page is the one judged.
    if (context.measures != nullptr) {
        *context.measures = MeasuresOf(report);
    }
    // A body that broke off is judged by what arrived; anything else that is not complete failed.
    if (outcome != FetchOutcome::Complete && outcome != FetchOutcome::Cut) {
        return Failed(context, FetchFailureReason(report));
    }
    // The server's own word comes first: an error page is no page, whatever it says.
    if (report.httpStatus >= 400) {
        return Failed(context, FetchFailureReason(report));
    }
    if (body.Length() == 0) {
        return Failed(context, kReasonEmptyPage);
    }
    if (body.HasNotFoundTitle()) {
        return Failed(context, kReasonNotFoundTitle);
    }

    if (body.HasRefreshTag()) {
        if (isRetry) {
            return ProbeUnchanged;
        }
        Clock& clock = context.clock != nullptr ? *context.clock : SystemClock::Instance();
        const StopSignal& stop = context.stop != nullptr ? *context.stop : NeverStop();
        if (!clock.Sleep(kRefreshRetryMs, stop)) {
            return ProbeFailed;
        }
        return ProbePage(address, words, true, context);
    }
    return StoreFingerprint(body.Words(), words);
}

ProbeResult UpdateFingerprint(std::string_view content, FingerprintWords& words) {
    FingerprintSums sums;
    sums.Add(content);
    return StoreFingerprint(sums.Words(), words);
}

bool IsReachable(const std::string& text, const ProbeContext& context) {
    FetchRequest request;
    request.url = ReachableAddress(text);
    request.agent = kReachableAgent;
    request.headersOnly = true;
    request.stop = context.stop;
    FetchReport report;
    request.report = &report;
    const FetchOutcome outcome = Fetch(request);
    // A rejected certificate was shown by a server that answered.
    return outcome == FetchOutcome::Complete ||
           (outcome == FetchOutcome::Failed && report.error == FetchError::Certificate);
}

}  // namespace orvalis
