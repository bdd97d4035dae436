#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_store.h"

namespace orvalis {

/// The spans the Details window offers, for the uptime lines and the response-time chart.
enum class DetailsSpan { Day, Week, Month, Year };

/// The span's length in seconds.
std::int64_t SpanSeconds(DetailsSpan span);
/// "last 24 hours", "last 7 days", "last 30 days", "last year".
std::string SpanName(DetailsSpan span);

/// One uptime line: the span and what the history says of it.
struct UptimeLine {
    DetailsSpan span = DetailsSpan::Day;  ///< the span the line covers
    std::string text;                     ///< "99.52 % (2 of 416 checks failed)" or "no checks"
};

/// One outage as the window lists it.
struct OutageLine {
    std::string start;     ///< when it began, local time
    std::string end;       ///< when it ended, local time; "still down" while it lasts
    std::string duration;  ///< "2 h 5 min"
    std::string seen;      ///< the statuses shown, joined by ", "
};

/// What the Details window shows of one site, every figure already in words.
struct SiteDetails {
    std::string lastCheck;            ///< "13 Dec 2026 14:03:59: OK, HTTP 200 in 120 ms"
    std::vector<UptimeLine> uptime;   ///< one line per span, shortest first
    std::string uptimeNote;           ///< what was left out of the uptime, or empty
    std::vector<OutageLine> outages;  ///< the last year's outages, newest first
    std::string lastAnswer;           ///< "HTTP 200 from https://example.test/home"
    std::string certificate;          ///< "expires 12 Jan 2027 (30 days left)"
    std::string error;                ///< why the history could not be read, or empty
};

/// The response times of one span, ready to draw, with their one-line summary.
struct ResponseChart {
    std::int64_t from = 0;              ///< the span's start
    std::int64_t to = 0;                ///< the span's end (now)
    std::vector<ResponsePoint> points;  ///< single checks, oldest first
    std::vector<HourSummary> hours;     ///< hourly summaries where single checks are gone
    std::string summary;                ///< "Response time, last 24 hours: median 120 ms, ..."
};

/// Reads what the Details window shows of the site at `address` at time `now`.
SiteDetails ReadSiteDetails(HistoryStore& store, const std::string& address, std::int64_t now);

/// Reads the response times of the site at `address` over `span` up to `now`.
ResponseChart ReadResponseChart(HistoryStore& store, const std::string& address, DetailsSpan span,
                                std::int64_t now);

/// "45 s", "12 min", "2 h 5 min", "3 d 4 h".
std::string DurationText(std::int64_t seconds);
/// A moment in local time: "13 Dec 2026 14:03:59".
std::string MomentText(std::int64_t time);
/// A date in local time: "12 Jan 2027".
std::string DateText(std::int64_t time);
/// `time` in local time as strftime writes it with `format`.
std::string LocalTimeText(std::int64_t time, const char* format);

}  // namespace orvalis
