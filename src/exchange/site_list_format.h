#pragma once

#include <optional>
#include <string_view>

namespace orvalis {

/// The file formats a site list is brought in from and taken out to.
enum class SiteListFormat {
    PlainText,     ///< one address a line; blank lines and lines starting with # are skipped
    Csv,           ///< a table with a header row: address, status (RFC 4180)
    UrlsYaml,      ///< urls.yaml: YAML documents separated by "---", each with a url: key
    BookmarkHtml,  ///< the Netscape bookmark file browsers export and import
};

/// The format's name as the user reads it ("CSV", "bookmark file").
std::string_view SiteListFormatName(SiteListFormat format);

/// The format a file name asks for by its ending (.txt, .csv, .yaml/.yml, .html/.htm, any letter
/// case); nothing for another ending. Only for writing: a read tells the format by content.
std::optional<SiteListFormat> SiteListFormatForFileName(std::string_view path);

}  // namespace orvalis
