/*
 * Puts `text` in place of only the first "%s" of `format`; a format without one comes back
 * unchanged.
 */
#include "alerts/error_message.h"

namespace orvalis {

std::string FormatWithText(std::string_view format, std::string_view text) {
    std::string result(format);
    const std::size_t at = result.find("%s");
    if (at != std::string::npos) {
        result.replace(at, 2, text);
    }
    return result;
}

}  // namespace orvalis
