/*
 * Maps a column index to one of a site row's text fields, for reading and for writing. Setting the
 * address or status clears the reason, so a failure reason never outlives the status or address it
 * explained.
 */
#include "engine/site_entry.h"

namespace orvalis {

namespace {
// Static, so Text can return a reference that stays valid for an unknown column.
const std::string kNoText;
}

const std::string& SiteEntry::Text(int column) const {
    switch (column) {
        case kColumnAddress:
            return address;
        case kColumnNumber:
            return number;
        case kColumnStatus:
            return status;
        case kColumnReason:
            return reason;
        default:
            return kNoText;
    }
}

void SiteEntry::SetText(int column, std::string text) {
    switch (column) {
        case kColumnAddress:
            address = std::move(text);
            reason.clear();
            break;
        case kColumnNumber:
            number = std::move(text);
            break;
        case kColumnStatus:
            status = std::move(text);
            reason.clear();
            break;
        case kColumnReason:
            reason = std::move(text);
            break;
        default:
            break;
    }
}

}  // namespace orvalis
