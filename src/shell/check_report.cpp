/*
 * Turns the record of one checking pass into tab-separated lines for a terminal, one JSON
 * document, or figures for the metrics file. Each form walks report.sites in order.
 * FormatCheckJson builds each site's object with SiteJson, and times are written by Seconds and
 * UtcTime. Strings bound for JSON go through JsonString, which relies on Utf8SequenceAt to split
 * text into sequences, while the tab lines pass addresses and statuses through PrintableText.
 */
#include "shell/check_report.h"

#include <cstdio>
#include <ctime>

#include "exchange/utf8_text.h"
#include "shell/printable_text.h"

namespace orvalis {
namespace {

// A value outside the four cases falls through to an empty name, which SiteJson would write as
// "outcome": "".
const char* OutcomeName(SiteOutcome outcome) {
    switch (outcome) {
        case SiteOutcome::Ok:
            return "ok";
        case SiteOutcome::Changed:
            return "changed";
        case SiteOutcome::Failed:
            return "failed";
        case SiteOutcome::NoConnection:
            return "no-connection";
    }
    return "";
}

std::string Hex(unsigned char byte, const char* format) {
    char text[8];
    std::snprintf(text, sizeof text, format, byte);
    return text;
}

// Milliseconds as seconds with three decimals; for example, 1234 ms gives "1.234".
std::string Seconds(std::chrono::milliseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(time.count()) / 1000.0);
    return text;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, i);
        // A byte that starts no valid sequence becomes one U+FFFD escape, and the scan moves on by
        // that single byte, so two bad bytes in a row give two escapes.
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        const char c = text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += Hex(static_cast<unsigned char>(c), "\\u%04x");
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out + "\"";
}

// ISO 8601 in UTC, as "2026-12-13T09:30:01Z".
std::string UtcTime(std::time_t when) {
    std::tm parts{};
    gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string SiteJson(const SiteCheck& site) {
    const ProbeMeasures& m = site.measures;
    std::string json = "{\"address\": " + JsonString(site.address);
    json += ", \"status\": " + JsonString(site.status);
    json += ", \"outcome\": \"" + std::string(OutcomeName(site.outcome)) + "\"";
    json += ", \"reason\": " + JsonString(site.reason);
    // A zero HTTP status is written as null. The time is null for a site that was never checked,
    // even though totalTime still holds a value.
    json += ", \"httpStatus\": " + (m.httpStatus != 0 ? std::to_string(m.httpStatus) : "null");
    json += ", \"responseSeconds\": " + (site.checked ? Seconds(m.totalTime) : "null");
    json += ", \"finalAddress\": " + JsonString(m.finalAddress);
    json += ", \"certificateExpires\": " +
            (m.certificateExpiry ? "\"" + UtcTime(*m.certificateExpiry) + "\"" : "null");
    return json + "}";
}

}  // namespace

std::string FormatCheckLines(const OnePassReport& report) {
    std::string out;
    for (const SiteCheck& site : report.sites) {
        const ProbeMeasures& m = site.measures;
        out += PrintableText(site.address) + '\t';
        out += (site.status.empty() ? "-" : PrintableText(site.status)) + '\t';
        out += (m.httpStatus != 0 ? std::to_string(m.httpStatus) : "-") + '\t';
        out += (site.checked ? Seconds(m.totalTime) + " s" : "-") + '\n';
    }
    return out;
}

std::string FormatCheckJson(const OnePassReport& report) {
    std::string json = "{\n  \"finished\": \"" + UtcTime(report.finishedAt) + "\",\n";
    json += "  \"durationSeconds\": " + Seconds(report.duration) + ",\n";
    json += "  \"exitCode\": " + std::to_string(static_cast<int>(report.exitCode)) + ",\n";
    json += "  \"sites\": [";
    for (std::size_t i = 0; i < report.sites.size(); ++i) {
        json += (i == 0 ? "\n    " : ",\n    ") + SiteJson(report.sites[i]);
    }
    // An empty list closes as "sites": [] on the same line; otherwise each site sits on its own
    // line, indented by four spaces.
    json += report.sites.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return json;
}

PassFigures FiguresOfPass(const OnePassReport& report) {
    PassFigures pass;
    for (const SiteCheck& site : report.sites) {
        SiteFigures figures;
        figures.address = site.address;
        // A site counts as up only when it was checked and came out Ok or Changed. The response
        // time is copied even for an unchecked site.
        figures.up = site.checked &&
                     (site.outcome == SiteOutcome::Ok || site.outcome == SiteOutcome::Changed);
        figures.changed = site.outcome == SiteOutcome::Changed;
        figures.responseSeconds = static_cast<double>(site.measures.totalTime.count()) / 1000.0;
        figures.httpStatus = site.measures.httpStatus;
        if (site.measures.certificateExpiry) {
            figures.certificateExpiry = static_cast<double>(*site.measures.certificateExpiry);
        }
        pass.sites.push_back(std::move(figures));
    }
    pass.durationSeconds = static_cast<double>(report.duration.count()) / 1000.0;
    pass.finishedAt = static_cast<double>(report.finishedAt);
    return pass;
}

}  // namespace orvalis
