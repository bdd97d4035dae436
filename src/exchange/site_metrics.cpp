/*
 * Renders a monitoring pass's per-site and pass-wide figures as Prometheus text exposition and
 * writes it as one file. FormatMetrics calls Family once per per-site gauge, passing a getter that
 * pulls one value from each SiteFigures; Family writes that gauge's HELP and TYPE header and one
 * labelled sample per address. The two pass gauges follow, unlabelled. Values go through Number
 * and label values through EscapeMetricsLabel. WriteMetricsFile builds the full text before
 * handing it to the atomic writer.
 */
#include "exchange/site_metrics.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <unordered_set>

namespace orvalis {
namespace {

// A sample value as the format writes it: the shortest text that reads back exactly, with NaN
// and the infinities spelled as the format spells them.
std::string Number(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+Inf" : "-Inf";
    }
    char text[32];
    // to_chars without a format picks the shortest text that reads back to the same double, for
    // example 0.1 as "0.1" and 1e21 as "1e+21". That text fits in 32 bytes.
    const auto [end, ignored] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end);
}

void Family(std::string& out, const char* name, const char* help,
            const std::vector<SiteFigures>& sites,
            const std::function<std::optional<double>(const SiteFigures&)>& value) {
    // The header is written even when no site has a value, so the family always appears.
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
    // The format forbids two samples with the same labels; a list holding an address twice
    // reports its first row.
    std::unordered_set<std::string> written;
    for (const SiteFigures& site : sites) {
        const std::optional<double> sample = value(site);
        // An address is only recorded once a sample is written. When a list holds an address twice
        // and only the second row has a certificate expiry, that second row is the one written.
        // Each family keeps its own set.
        if (sample && written.insert(site.address).second) {
            out += std::string(name) + "{address=\"" + EscapeMetricsLabel(site.address) + "\"} " +
                   Number(*sample) + "\n";
        }
    }
}

}  // namespace

std::string EscapeMetricsLabel(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '"') {
            escaped += "\\\"";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string FormatMetrics(const PassFigures& pass) {
    std::string out;
    // The family order here is the order in the output. Every family but certificate expiry yields
    // a value for each site.
    Family(out, "orvalis_site_up",
           "Whether the site's page answered in the last pass (1) or not (0).", pass.sites,
           [](const SiteFigures& s) { return s.up ? 1.0 : 0.0; });
    Family(out, "orvalis_site_changed", "Whether the site's page changed in the last pass.",
           pass.sites, [](const SiteFigures& s) { return s.changed ? 1.0 : 0.0; });
    Family(out, "orvalis_site_response_seconds", "Time the site took to deliver its page.",
           pass.sites, [](const SiteFigures& s) { return s.responseSeconds; });
    Family(out, "orvalis_site_http_status",
           "HTTP status code of the site's page; 0 without answer.", pass.sites,
           [](const SiteFigures& s) { return static_cast<double>(s.httpStatus); });
    Family(out, "orvalis_site_certificate_expiry_timestamp_seconds",
           "Unix time at which the site's TLS certificate expires.", pass.sites,
           [](const SiteFigures& s) { return s.certificateExpiry; });
    // The pass gauges carry no labels, so each has exactly one sample.
    out +=
        "# HELP orvalis_pass_duration_seconds How long the last pass over all sites took.\n"
        "# TYPE orvalis_pass_duration_seconds gauge\n"
        "orvalis_pass_duration_seconds " +
        Number(pass.durationSeconds) + "\n";
    out +=
        "# HELP orvalis_pass_timestamp_seconds Unix time at which the last pass ended.\n"
        "# TYPE orvalis_pass_timestamp_seconds gauge\n"
        "orvalis_pass_timestamp_seconds " +
        Number(pass.finishedAt) + "\n";
    return out;
}

FileWriteResult WriteMetricsFile(const std::string& path, const PassFigures& pass) {
    // The text is built in full before the write starts, so a reader never sees a half-formatted
    // file.
    return WriteFileAtomically(path, FormatMetrics(pass));
}

}  // namespace orvalis
