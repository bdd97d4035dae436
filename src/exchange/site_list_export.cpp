/*
 * Formats a list of sites in one of four formats and saves it: FormatSiteList builds the whole
 * content in memory, and WriteSiteListFile passes it to WriteFileAtomically only when formatting
 * succeeded, so a refused list leaves any existing file as it was. Plain text is the only format
 * that can refuse a site, because its reader trims each line and skips '#' lines. The other
 * formats escape what they cannot hold as it stands.
 */
#include "exchange/site_list_export.h"

#include <cstdio>

#include "alerts/html_escape.h"

namespace orvalis {
namespace {

// Why plain text cannot hold `address` so that it reads back the same; empty when it can.
std::string PlainTextProblem(const std::string& address) {
    if (address.find_first_of("\r\n") != std::string::npos) {
        return "it holds a line break";
    }
    if (address.find_first_not_of(" \t") == std::string::npos) {
        return "it is empty";
    }
    // A leading '#' would read back as a comment, and blanks at either end would be trimmed away;
    // both would change the address.
    if (address.front() == '#' || address.front() == ' ' || address.front() == '\t' ||
        address.back() == ' ' || address.back() == '\t') {
        return "it starts with \"#\" or starts or ends with a blank";
    }
    return {};
}

// Quotes a cell only when it holds a comma, a quote or a line break, or has a space at either end
// that the reader would trim; quotes inside are doubled, so a"b becomes "a""b".
std::string CsvCell(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos &&
        (text.empty() || (text.front() != ' ' && text.back() != ' '))) {
        return text;
    }
    std::string cell = "\"";
    for (const char c : text) {
        cell += c;
        if (c == '"') {
            cell += '"';
        }
    }
    return cell + "\"";
}

// A YAML double-quoted scalar: control characters and the three line separators YAML knows
// besides CR and LF are escaped, other UTF-8 text is written as it is.
std::string YamlQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            quoted += '\\';
            quoted += text[i];
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            // For example, a tab (byte 0x09) is written as \x09.
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            quoted += escape;
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x85) {
            quoted += "\\N";
            ++i;
        } else if (byte == 0xE2 && text.compare(i + 1, 2, "\x80\xA8") == 0) {
            quoted += "\\L";
            i += 2;
        } else if (byte == 0xE2 && text.compare(i + 1, 2, "\x80\xA9") == 0) {
            quoted += "\\P";
            i += 2;
        } else {
            quoted += text[i];
        }
    }
    return quoted + "\"";
}

}  // namespace

bool FormatSiteList(SiteListFormat format, const std::vector<ExportSite>& sites,
                    std::string& content, std::string& error) {
    content.clear();
    switch (format) {
        case SiteListFormat::PlainText:
            for (std::size_t i = 0; i < sites.size(); ++i) {
                const std::string problem = PlainTextProblem(sites[i].address);
                if (!problem.empty()) {
                    // Sites are counted from 1 in the message, and the content built so far is
                    // cleared so nothing partial is handed back.
                    error = "Site " + std::to_string(i + 1) +
                            " cannot be written as plain text: " + problem + ".";
                    content.clear();
                    return false;
                }
                content += sites[i].address + "\n";
            }
            break;
        case SiteListFormat::Csv:
            // The byte order mark makes spreadsheets read the file as UTF-8; the line ends are
            // those RFC 4180 asks for.
            content =
                "\xEF\xBB\xBF"
                "address,status\r\n";
            for (const ExportSite& site : sites) {
                // Every row gets both cells, even when the status is empty.
                content += CsvCell(site.address) + "," + CsvCell(site.status) + "\r\n";
            }
            break;
        case SiteListFormat::UrlsYaml:
            for (std::size_t i = 0; i < sites.size(); ++i) {
                // Each site becomes a YAML document of its own, separated by "---": two sites give
                // url: "a", then ---, then url: "b".
                content += (i == 0 ? "" : "---\n") + std::string("url: ") +
                           YamlQuoted(sites[i].address) + "\n";
            }
            break;
        case SiteListFormat::BookmarkHtml:
            content =
                "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n"
                "    <DT><H3>Monitored sites</H3>\n    <DL><p>\n";
            for (const ExportSite& site : sites) {
                // The escaped address is both the link and its title.
                const std::string escaped = EscapeHtml(site.address);
                content += "        <DT><A HREF=\"" + escaped + "\">" + escaped + "</A>\n";
            }
            content += "    </DL><p>\n</DL><p>\n";
            break;
    }
    return true;
}

FileWriteResult WriteSiteListFile(const std::string& path, SiteListFormat format,
                                  const std::vector<ExportSite>& sites) {
    std::string content;
    std::string error;
    if (!FormatSiteList(format, sites, content, error)) {
        // The message names the path and keeps FormatSiteList's reason, which gives the number of
        // the site that failed.
        return {false, "Nothing was written to " + path + ": " + error};
    }
    return WriteFileAtomically(path, content);
}

}  // namespace orvalis
