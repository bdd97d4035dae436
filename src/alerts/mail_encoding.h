#pragma once

#include <string>
#include <string_view>

namespace orvalis {

/// `bytes` in base64 (RFC 4648), on one line.
std::string Base64(std::string_view bytes);

/// True when `text` holds a byte outside 7-bit ASCII.
bool HasEightBit(std::string_view text);

/// `text` as words of a header: as it is when ASCII, otherwise as RFC 2047 encoded words
/// ("=?UTF-8?B?...?=", separated by blanks) that never split a UTF-8 character.
std::string HeaderText(std::string_view text);

/// `text` in quoted-printable (RFC 2045): every line end (CRLF, LF or CR) becomes CRLF, lines
/// longer than 76 characters are broken softly, and every 8-bit byte, "=", control character and
/// blank at a line's end is written as "=XX".
std::string QuotedPrintable(std::string_view text);

}  // namespace orvalis
