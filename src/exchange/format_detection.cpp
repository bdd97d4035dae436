/*
 * Tells what kind of site list a file holds from its first non-blank line and its first 64 KiB,
 * trying in turn: empty, binary, HTML bookmarks, JSON, YAML, a CSV header naming an address
 * column, and otherwise plain text. The first test that matches decides. HTML and YAML without the
 * markers expected of a site list keep their format but get an error. The CSV header is split with
 * ReadCsvRecord, as the scanner later splits the rows, and the delimiter and columns found are
 * written into the result.
 */
#include "exchange/format_detection.h"

#include <cctype>
#include <string>
#include <vector>

#include "exchange/address_check.h"
#include "exchange/site_list_scanners.h"

namespace orvalis {
namespace {

// Header names of the column that holds the addresses, in lower case.
constexpr std::string_view kAddressHeaders[] = {"address", "web address", "url", "link", "site"};

std::string Lowered(std::string_view text) {
    std::string lower;
    for (const char c : text) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// Any NUL byte means binary; otherwise more than 1% control bytes (besides line feed, carriage
// return, tab and form feed) in the first 64 KiB does. With 1000 bytes, 11 such bytes give 1100 >
// 1000 and count as binary, while 10 give exactly 1000 and do not.
bool IsBinary(std::string_view content) {
    if (content.find('\0') != std::string_view::npos) {
        return true;
    }
    std::size_t controls = 0;
    const std::string_view head = content.substr(0, 64 * 1024);
    for (const char c : head) {
        const auto byte = static_cast<unsigned char>(c);
        controls += byte < 0x20 && byte != '\n' && byte != '\r' && byte != '\t' && byte != '\f';
    }
    return controls * 100 > head.size();
}

// The first line that is not blank, trimmed; with `skipComments` also the first that is no
// comment, YAML directive or document start.
std::string_view FirstLine(std::string_view content, bool skipComments) {
    LineReader lines(content);
    std::string_view line;
    while (lines.Next(line)) {
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) {
            continue;
        }
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        if (!skipComments || !(line.starts_with('#') || line.starts_with('%') || line == "---")) {
            return line;
        }
    }
    return {};
}

bool LooksLikeYamlKey(std::string_view line) {
    std::size_t colon = 0;
    while (colon < line.size() &&
           (std::isalnum(static_cast<unsigned char>(line[colon])) != 0 || line[colon] == '_')) {
        ++colon;
    }
    return colon > 0 && colon < line.size() && line[colon] == ':' &&
           (colon + 1 == line.size() || line[colon + 1] == ' ');
}

// A match counts only at the start of a line and directly before ':', so "  url:" or "myurl:" does
// not count.
bool HasTopLevelKey(std::string_view content, std::string_view key) {
    for (std::size_t at = content.find(key); at != std::string_view::npos;
         at = content.find(key, at + 1)) {
        if ((at == 0 || content[at - 1] == '\n') && at + key.size() < content.size() &&
            content[at + key.size()] == ':') {
            return true;
        }
    }
    return false;
}

// The header of a table: the first line split at a comma, semicolon or tab, and the column
// whose name says it holds addresses, written into `shape`. False when the line is no such
// header; `looksTabular` then tells whether it had cells at all.
bool CsvHeader(std::string_view content, std::string_view firstLine, bool& looksTabular,
               DetectedFormat& shape) {
    // The outputs are set before anything else because the one-column case below returns without
    // reaching the loop.
    looksTabular = false;
    shape.addressColumn = 0;
    shape.nameColumn = std::string::npos;
    const std::string lowered = Lowered(firstLine);
    for (const std::string_view header : kAddressHeaders) {
        // A lone header such as url, or "Address" in quotes, in any case, makes a table of one
        // column; comma is then set as its delimiter.
        if (lowered == header || lowered == "\"" + std::string(header) + "\"") {
            shape.delimiter = ',';
            return true;  // a table of one column
        }
    }
    // The header's offset in `content`, since `firstLine` is a view into it; ReadCsvRecord reads
    // from there, so a quoted header cell spanning lines is taken whole.
    const std::size_t start = static_cast<std::size_t>(firstLine.data() - content.data());
    // The first delimiter whose split names an address column wins. For "Name;URL" no comma is
    // found, and ';' gives the cells name and url: address column 1, name column 0.
    for (const char delimiter : {',', ';', '\t'}) {
        if (firstLine.find(delimiter) == std::string_view::npos) {
            continue;
        }
        looksTabular = true;
        std::size_t offset = start;
        std::size_t lines = 0;
        const std::vector<std::string> cells = ReadCsvRecord(content, delimiter, offset, lines);
        shape.delimiter = delimiter;
        shape.addressColumn = std::string::npos;
        shape.nameColumn = std::string::npos;
        for (std::size_t column = 0; column < cells.size(); ++column) {
            const std::string name = Lowered(cells[column]);
            for (const std::string_view header : kAddressHeaders) {
                // Only the first address-like column and the first name or title column count when
                // there are several.
                if (name == header && shape.addressColumn == std::string::npos) {
                    shape.addressColumn = column;
                }
            }
            if ((name == "name" || name == "title") && shape.nameColumn == std::string::npos) {
                shape.nameColumn = column;
            }
        }
        if (shape.addressColumn != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

DetectedFormat DetectSiteListFormat(std::string_view content) {
    DetectedFormat detected;
    const std::string_view first = FirstLine(content, false);
    bool tabular = false;
    // Empty comes first: FirstLine also returns empty for content of blank lines only.
    if (first.empty()) {
        detected.error = "The file is empty.";
    } else if (IsBinary(content)) {
        detected.error = "The file is not text; it holds no site list.";
    } else if (first.starts_with('<')) {
        const std::string head = Lowered(content.substr(0, 64 * 1024));
        if (head.find("<!doctype netscape-bookmark-file") == std::string::npos &&
            head.find("<dt>") == std::string::npos) {
            detected.error = "The file is HTML but not a bookmark file.";
        }
        detected.format = SiteListFormat::BookmarkHtml;
    } else if (first.starts_with('{') || first.starts_with('[')) {
        detected.error = "The file is structured data (JSON?), not a site list.";
    } else if (LooksLikeYamlKey(FirstLine(content, true))) {
        if (!HasTopLevelKey(content, "url") && !HasTopLevelKey(content, "navigate") &&
            !HasTopLevelKey(content, "command")) {
            detected.error = "The file is YAML but holds no url: jobs.";
        }
        detected.format = SiteListFormat::UrlsYaml;
    } else if (CsvHeader(content, first, tabular, detected)) {
        detected.format = SiteListFormat::Csv;
    } else if (tabular && !AddressProblem(first).empty()) {
        detected.error =
            "The file is a table without an address column (named address, url or link).";
    }
    return detected;
}

}  // namespace orvalis
