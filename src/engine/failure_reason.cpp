/*
 * Turns a FetchReport into a short failure reason. Transport errors map to fixed words, and
 * certificate problems add the certificate's day when it is known. A fetch with no error but a
 * status of 400 or more gives the status with a phrase: the standard one when listed, else the
 * server's own if readable.
 */
#include "engine/failure_reason.h"

#include <array>
#include <utility>

namespace orvalis {

namespace {

// The standard phrases, the same whatever a server writes (HTTP/2 writes none); a server's own
// phrase is shown only for a status not listed here.
const char* StandardPhrase(int status) {
    static constexpr std::array<std::pair<int, const char*>, 22> kPhrases{{
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {414, "URI Too Long"},
        {421, "Misdirected Request"},
        {429, "Too Many Requests"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {508, "Loop Detected"},
    }};
    for (const auto& [code, phrase] : kPhrases) {
        if (code == status) {
            return phrase;
        }
    }
    // For an unlisted status the caller may fall back to the server's phrase.
    return nullptr;
}

// A server's phrase worth showing: plain, short text; a tooltip shows no control bytes.
bool Readable(const std::string& phrase) {
    // Accepts 1 to 60 bytes, each printable ASCII from space to tilde; a byte of 0x80 or above
    // fails whether char is signed (below 0x20) or not (above 0x7E).
    if (phrase.empty() || phrase.size() > 60) {
        return false;
    }
    for (const char c : phrase) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

std::string HttpStatusReason(const FetchReport& report) {
    // Example: status 499 with phrase "Closed" gives "HTTP 499 Closed", while a listed status such
    // as 503 always gives "HTTP 503 Service Unavailable", whatever the server wrote.
    std::string reason = "HTTP " + std::to_string(report.httpStatus);
    const char* standard = StandardPhrase(report.httpStatus);
    if (standard != nullptr) {
        reason += " " + std::string(standard);
    } else if (Readable(report.statusText)) {
        reason += " " + report.statusText;
    }
    return reason;
}

// "12 Dec 2026", in UTC and in English whatever the locale.
std::string DayOf(std::time_t when) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm parts{};
    // Zero stands for no known date and yields an empty string, as does a time gmtime_r cannot
    // convert; gmtime_r writes into the local tm, so concurrent calls share no state.
    if (when == 0 || gmtime_r(&when, &parts) == nullptr) {
        return {};
    }
    // tm_mon runs from 0 to 11 and indexes kMonths, and tm_year counts from 1900; the day is not
    // padded, so 5 March 2027 prints "5 Mar 2027".
    return std::to_string(parts.tm_mday) + " " + kMonths[parts.tm_mon] + " " +
           std::to_string(parts.tm_year + 1900);
}

std::string WithDay(const char* text, std::time_t when) {
    const std::string day = DayOf(when);
    // Without a day the parentheses are dropped, leaving the bare text.
    return day.empty() ? std::string(text) : std::string(text) + " (" + day + ")";
}

std::string CertificateReason(const FetchReport& report) {
    switch (report.certificate) {
        case CertificateProblem::Expired:
            return WithDay("certificate has expired", report.certificateDate);
        case CertificateProblem::NotYetValid:
            return WithDay("certificate is not valid yet", report.certificateDate);
        case CertificateProblem::Untrusted:
            return "certificate is not trusted";
        case CertificateProblem::WrongName:
            return "certificate is for another name";
        // None and Other have no fixed wording, so they fall through to the client's own error
        // text.
        case CertificateProblem::None:
        case CertificateProblem::Other:
            break;
    }
    return "certificate rejected: " + report.errorText;
}

}  // namespace

std::string FetchFailureReason(const FetchReport& report) {
    switch (report.error) {
        case FetchError::None:
            break;
        case FetchError::BadAddress:
            return "not a web address";
        case FetchError::NameNotFound:
            return "name not found";
        case FetchError::Refused:
            return "connection refused";
        case FetchError::NoRoute:
            return "could not connect";
        case FetchError::TimedOut:
            return "no answer in " + std::to_string(report.seconds) + " s";
        case FetchError::Certificate:
            return CertificateReason(report);
        case FetchError::TooManyRedirects:
            return "too many redirects";
        case FetchError::Other:
            return report.errorText;
    }
    // Reached only with no transport error; a status below 400 yields errorText instead of an HTTP
    // reason.
    if (report.httpStatus >= 400) {
        return HttpStatusReason(report);
    }
    return report.errorText;
}

}  // namespace orvalis
