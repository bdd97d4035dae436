#pragma once

#include <cstddef>
#include <string_view>

namespace orvalis {

/// The length in bytes of the whole UTF-8 sequence that starts at `at` in `text`, or 0 when none
/// starts there (a stray byte, a cut-off sequence, an overlong form, a surrogate, or a value past
/// U+10FFFF).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at);

/// True when `text` holds only whole UTF-8 sequences.
bool IsUtf8(std::string_view text);

}  // namespace orvalis
