/*
 * Turns a site's stored history into the ready-to-show texts of the Details window.
 * ReadSiteDetails asks the HistoryStore for the last check, the uptime over four spans, the last
 * year's outages and the latest certificate. It formats each one with the helpers here and keeps
 * only the first read error, while still filling every field. ReadResponseChart reads one span's
 * response times and builds its one-line summary. Times are Unix seconds, shown in the machine's
 * local time through LocalTimeText.
 */
#include "history/site_details.h"

#include <time.h>

#include <array>
#include <cstdio>

namespace orvalis {
namespace {

// Spans and certificate days count in whole days of this length, so the month and year spans
// ignore calendar lengths and daylight-saving shifts.
constexpr std::int64_t kDay = 86400;
// Caps the outage lines that ReadSiteDetails fills.
constexpr std::size_t kMostOutagesListed = 500;

}  // namespace

std::string LocalTimeText(std::int64_t time, const char* format) {
    const time_t seconds = static_cast<time_t>(time);
    struct tm local {};
    // When the time cannot be converted to local time, the raw seconds are shown instead.
    if (localtime_r(&seconds, &local) == nullptr) {
        return std::to_string(time);
    }
    std::array<char, 64> text{};
    // strftime returns 0 when the text would not fit in 64 bytes, which yields an empty string
    // rather than a cut one.
    const std::size_t length = strftime(text.data(), text.size(), format, &local);
    return std::string(text.data(), length);
}

namespace {

std::string Percent(double percent) {
    std::array<char, 32> text{};
    // The %% writes a literal percent sign, so 99.5 gives "99.50 %".
    std::snprintf(text.data(), text.size(), "%.2f %%", percent);
    return text.data();
}

std::string UptimeText(const Uptime& uptime) {
    // An empty percent stands for a span without checks, so no counts are shown.
    if (!uptime.percent) {
        return "no checks";
    }
    return Percent(*uptime.percent) + " (" + std::to_string(uptime.failures) + " of " +
           std::to_string(uptime.checks) + " checks failed)";
}

std::string LastCheckText(const CheckRecord& check) {
    std::string text = MomentText(check.time) + ": " + check.status;
    // An HTTP code of 0 means no answer came, so the code and time are left off and only the
    // moment and status remain.
    if (check.httpCode != 0) {
        text += ", HTTP " + std::to_string(check.httpCode) + " in " +
                std::to_string(check.totalMs) + " ms";
    }
    return text;
}

std::string CertificateText(const std::string& address, const CheckLookup& lookup,
                            std::int64_t now) {
    if (!lookup.check || !lookup.check->certificateExpiry) {
        return address.rfind("https://", 0) == 0 ? "none seen yet"
                                                 : "none (the page is not fetched over https)";
    }
    const std::int64_t expiry = *lookup.check->certificateExpiry;
    // Integer division truncates: 129600 s (1.5 days) left shows as 1 day, and anything under a
    // day as 0 days.
    const std::int64_t days = (expiry - now) / kDay;
    // At or past the expiry moment only the date is shown, without a count.
    if (expiry <= now) {
        return "expired " + DateText(expiry);
    }
    return "expires " + DateText(expiry) + " (" + std::to_string(days) +
           (days == 1 ? " day" : " days") + " left)";
}

std::string Joined(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        // The separator goes in only once something was added, so {"A","B"} gives "A, B" and an
        // empty list gives an empty string.
        joined += (joined.empty() ? "" : ", ") + text;
    }
    return joined;
}

void KeepFirstError(std::string& error, const std::string& more) {
    // The first non-empty error wins, so later reads cannot hide the cause that came first.
    if (error.empty()) {
        error = more;
    }
}

}  // namespace

std::int64_t SpanSeconds(DetailsSpan span) {
    switch (span) {
        case DetailsSpan::Day:
            return kDay;
        case DetailsSpan::Week:
            return 7 * kDay;
        case DetailsSpan::Month:
            return 30 * kDay;
        case DetailsSpan::Year:
            return 365 * kDay;
    }
    // Reached only for a value outside the four enumerators.
    return kDay;
}

std::string SpanName(DetailsSpan span) {
    switch (span) {
        case DetailsSpan::Day:
            return "last 24 hours";
        case DetailsSpan::Week:
            return "last 7 days";
        case DetailsSpan::Month:
            return "last 30 days";
        case DetailsSpan::Year:
            return "last year";
    }
    return {};
}

std::string DurationText(std::int64_t seconds) {
    if (seconds < 60) {
        // Negative durations show as "0 s".
        return std::to_string(seconds < 0 ? 0 : seconds) + " s";
    }
    const std::int64_t minutes = seconds / 60;
    if (minutes < 60) {
        return std::to_string(minutes) + " min";
    }
    const std::int64_t hours = minutes / 60;
    if (hours < 24) {
        return std::to_string(hours) + " h " + std::to_string(minutes % 60) + " min";
    }
    // 7500 s gives 125 min and so "2 h 5 min"; 273600 s gives 76 h, shown as "3 d 4 h".
    return std::to_string(hours / 24) + " d " + std::to_string(hours % 24) + " h";
}

std::string MomentText(std::int64_t time) { return LocalTimeText(time, "%d %b %Y %H:%M:%S"); }

std::string DateText(std::int64_t time) { return LocalTimeText(time, "%d %b %Y"); }

SiteDetails ReadSiteDetails(HistoryStore& store, const std::string& address, std::int64_t now) {
    SiteDetails details;
    const CheckLookup last = store.LastCheck(address);
    KeepFirstError(details.error, last.error);
    if (last.check) {
        details.lastCheck = LastCheckText(*last.check);
        // HTTP code 0 stands for a check that got no answer; otherwise the store's final address
        // follows the code when there is one.
        if (last.check->httpCode != 0) {
            details.lastAnswer = "HTTP " + std::to_string(last.check->httpCode);
            if (!last.check->finalAddress.empty()) {
                details.lastAnswer += " from " + last.check->finalAddress;
            }
        } else {
            details.lastAnswer = "no answer";
        }
    } else {
        details.lastCheck = "no check recorded yet";
        details.lastAnswer = "none yet";
    }

    std::int64_t leftOutSeconds = 0;
    // Spans run shortest first, the order of details.uptime, and each one asks the store for the
    // window from now minus its length up to now.
    for (const DetailsSpan span :
         {DetailsSpan::Day, DetailsSpan::Week, DetailsSpan::Month, DetailsSpan::Year}) {
        const Uptime uptime = store.UptimeOf(address, now - SpanSeconds(span), now);
        KeepFirstError(details.error, uptime.error);
        details.uptime.push_back({span, UptimeText(uptime)});
        leftOutSeconds = uptime.ownConnectionDownSeconds;  // the longest span's, kept last
    }
    // The note uses the year's figure because the loop ends on Year; nothing is added when no time
    // was left out.
    if (leftOutSeconds > 0) {
        details.uptimeNote = "Time in which your own connection was down (" +
                             DurationText(leftOutSeconds) + " in the last year) is left out.";
    }

    OutageList outages = store.Outages(address, now - SpanSeconds(DetailsSpan::Year), now);
    KeepFirstError(details.error, outages.error);
    // Walks the store's list from its end and stops at kMostOutagesListed lines; an outage without
    // an end shows as still down.
    for (auto outage = outages.outages.rbegin();
         outage != outages.outages.rend() && details.outages.size() < kMostOutagesListed;
         ++outage) {
        details.outages.push_back({MomentText(outage->start),
                                   outage->end ? MomentText(*outage->end) : "still down",
                                   DurationText(outage->durationSeconds), Joined(outage->seen)});
    }

    // The certificate comes from its own store lookup, and its error joins the others under the
    // first-error rule.
    const CheckLookup certificate = store.LastCertificate(address);
    KeepFirstError(details.error, certificate.error);
    details.certificate = CertificateText(address, certificate, now);
    return details;
}

ResponseChart ReadResponseChart(HistoryStore& store, const std::string& address, DetailsSpan span,
                                std::int64_t now) {
    ResponseChart chart;
    // from and to frame the chart even when the store returns no points.
    chart.from = now - SpanSeconds(span);
    chart.to = now;
    ResponseTimes times = store.ResponseTimesOf(address, chart.from, chart.to);
    // Only points and hours are moved out; times.error and the median and slowest fields are still
    // read below.
    chart.points = std::move(times.points);
    chart.hours = std::move(times.hours);
    std::string summary = "Response time, " + SpanName(span) + ": ";
    // A read error takes precedence; the figures are shown only when both median and slowest are
    // present.
    if (!times.error.empty()) {
        summary += "the history cannot be read (" + times.error + ")";
    } else if (!times.medianMs || !times.slowestMs) {
        summary += "no answered checks";
    } else {
        // A day span shows the slowest moment by clock time only, e.g. "14:03"; longer spans add
        // the date, "13 Dec 14:03".
        const char* slowestAt = span == DetailsSpan::Day ? "%H:%M" : "%d %b %H:%M";
        summary += "median " + std::to_string(*times.medianMs) + " ms, slowest " +
                   std::to_string(*times.slowestMs) + " ms at " +
                   LocalTimeText(times.slowestAt, slowestAt);
    }
    chart.summary = std::move(summary);
    return chart;
}

}  // namespace orvalis
