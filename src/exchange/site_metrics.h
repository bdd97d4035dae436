#pragma once

#include <optional>
#include <string>
#include <vector>

#include "exchange/atomic_file.h"

namespace orvalis {

/// One site's figures after a pass, as the checker fills them in.
struct SiteFigures {
    std::string address;                      ///< the address as the list holds it
    bool up = false;                          ///< the page answered and was judged fine or changed
    bool changed = false;                     ///< the page changed in this pass
    double responseSeconds = 0;               ///< time from the request to the whole page
    int httpStatus = 0;                       ///< the HTTP status code; 0 when no answer came
    std::optional<double> certificateExpiry;  ///< Unix time the certificate ends; none for http
};

/// A whole pass's figures.
struct PassFigures {
    std::vector<SiteFigures> sites;  ///< one record a site, in list order
    double durationSeconds = 0;      ///< how long the pass took
    double finishedAt = 0;           ///< Unix time at which the pass ended
};

/// `text` as a label value of the Prometheus text format: backslash, double quote and line feed
/// escaped, all else as it is.
std::string EscapeMetricsLabel(const std::string& text);

/// The figures in the Prometheus text exposition format (version 0.0.4), each family with its
/// HELP and TYPE lines, sites labelled by `address`.
std::string FormatMetrics(const PassFigures& pass);

/// Writes FormatMetrics to `path` whole or not at all, for node_exporter's textfile collector
/// (which reads "*.prom" files; the part file is hidden and has another ending).
FileWriteResult WriteMetricsFile(const std::string& path, const PassFigures& pass);

}  // namespace orvalis
