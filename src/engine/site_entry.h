#pragma once

#include <memory>
#include <string>

#include "engine/page_fingerprint.h"

namespace orvalis {

/// Column indices of a row's texts; every part of the program addresses a field by its index.
/// The reason is no column of the list: the status cell shows it as its tooltip, and it lives
/// in memory only.
enum SiteColumn : int {
    kColumnAddress = 0,
    kColumnNumber = 1,
    kColumnStatus = 2,
    kColumnReason = 3,
};

/// One monitored page: one row of the site list.
struct SiteEntry {
    std::string address;  ///< the page address as the user typed it
    std::string number;   ///< 1-based row number shown to the user; the engine never reads it
    std::string status;   ///< one of the status texts of site_status.h
    std::string reason;   ///< why the page last failed, while its status tells of a failure
    std::shared_ptr<PageFingerprint> fingerprint;  ///< the record; null until one is set

    /// The text of column `column`; empty for an unknown column.
    const std::string& Text(int column) const;
    /// Sets the text of column `column`; an unknown column is ignored. A status or address set
    /// this way (loaded, cleared or edited by the user) leaves the row without a reason.
    void SetText(int column, std::string text);
};

}  // namespace orvalis
