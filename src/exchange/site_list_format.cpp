/*
 * Maps a site list format to the name the user reads, and a file name's ending to the format to
 * write. Both functions are pure lookups with no state.
 */
#include "exchange/site_list_format.h"

#include <cctype>
#include <string>

namespace orvalis {

std::string_view SiteListFormatName(SiteListFormat format) {
    switch (format) {
        case SiteListFormat::PlainText:
            return "plain text";
        case SiteListFormat::Csv:
            return "CSV";
        case SiteListFormat::UrlsYaml:
            return "urls.yaml";
        case SiteListFormat::BookmarkHtml:
            return "bookmark file";
    }
    // Reached only for a value outside the four enumerators; the caller then gets an empty name.
    return "";
}

std::optional<SiteListFormat> SiteListFormatForFileName(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    // A dot followed later by a slash sits in a directory name, as in "dir.d/list", so the file
    // name has no ending. A name ending in "." gives an empty ending and, below, nothing.
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string ending;
    for (const char c : path.substr(dot + 1)) {
        ending += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (ending == "txt") {
        return SiteListFormat::PlainText;
    }
    if (ending == "csv") {
        return SiteListFormat::Csv;
    }
    if (ending == "yaml" || ending == "yml") {
        return SiteListFormat::UrlsYaml;
    }
    if (ending == "html" || ending == "htm") {
        return SiteListFormat::BookmarkHtml;
    }
    return std::nullopt;
}

}  // namespace orvalis
