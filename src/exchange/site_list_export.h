#pragma once

#include <string>
#include <vector>

#include "exchange/atomic_file.h"
#include "exchange/site_list_format.h"

namespace orvalis {

/// One row of the site list as it is taken out.
struct ExportSite {
    std::string address;  ///< the address, byte for byte as the list holds it
    std::string status;   ///< the row's status text; only CSV keeps it
};

/// The content of a site list file in `format`, UTF-8; false with `error` set when a site cannot
/// be written in that format (plain text cannot hold an address with a line break, one that
/// starts with "#" or blanks, or an empty one, and would read back otherwise).
bool FormatSiteList(SiteListFormat format, const std::vector<ExportSite>& sites,
                    std::string& content, std::string& error);

/// Writes `sites` to `path` in `format`, the whole file or nothing (WriteFileAtomically).
FileWriteResult WriteSiteListFile(const std::string& path, SiteListFormat format,
                                  const std::vector<ExportSite>& sites);

}  // namespace orvalis
