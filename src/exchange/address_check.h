#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvalis {

/// The longest text an imported line may hold and still count as an address, in bytes.
inline constexpr std::size_t kMaxImportedAddressBytes = 2048;

/// Why `text` cannot be monitored as a web address, in a few words; empty when it can. Accepted:
/// "http://" or "https://" and a host, and a bare host name with an optional port and path
/// ("example.com/x", "localhost:8080"), which the probe completes with "http://". Refused: empty
/// text, blanks, control characters, quotes and angle brackets, other schemes ("javascript:",
/// "ftp://", and "HTTP://", which the probe would not recognise), a missing host, bytes that are
/// not UTF-8, and more than kMaxImportedAddressBytes bytes.
std::string AddressProblem(std::string_view text);

}  // namespace orvalis
