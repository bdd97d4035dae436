#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "exchange/site_list_format.h"

namespace orvalis {

/// What a site list file's content is.
struct DetectedFormat {
    SiteListFormat format = SiteListFormat::PlainText;  ///< the format, when `error` is empty
    std::string error;              ///< why the content is no site list, in one line; else empty
    char delimiter = ',';           ///< for CSV: the cell separator of the header
    std::size_t addressColumn = 0;  ///< for CSV: the column that holds the addresses
    std::size_t nameColumn = std::string::npos;  ///< for CSV: a name or title column, or npos
};

/// Tells the format of `content` (without a byte order mark) from its first lines: a bookmark
/// file by its doctype or <DT> items, urls.yaml by a top-level "key:" and a url: job, CSV by a
/// header that names an address column, plain text otherwise. Refuses empty and binary content,
/// other HTML, JSON, other YAML and tables without an address column.
DetectedFormat DetectSiteListFormat(std::string_view content);

}  // namespace orvalis
