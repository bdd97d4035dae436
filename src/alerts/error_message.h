#pragma once

#include <string>
#include <string_view>

namespace orvalis {

/// `format` with its first "%s" replaced by `text`; any other character, '%' included, is kept.
std::string FormatWithText(std::string_view format, std::string_view text);

}  // namespace orvalis
