#pragma once

#include <cstddef>
#include <string>

namespace orvalis {

/// `text` for a terminal: control characters as \xNN and anything past `limit` bytes cut off
/// with "...", so neither a hostile nor a huge address makes a mess of the screen.
std::string PrintableText(const std::string& text, std::size_t limit = std::string::npos);

}  // namespace orvalis
