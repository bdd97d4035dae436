#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvalis {

/// The security list's items, in list order; the text of the selected one is stored.
inline constexpr std::array<const char*, 3> kSecurityItems = {"None", "STARTTLS", "SSL/TLS"};

/// The lowest and highest port the port field takes.
inline constexpr int kLowestPort = 1;
inline constexpr int kHighestPort = 65535;

/// The security item a stored setting opens with, read as the mail client reads it (letter case
/// does not count); anything it does not know opens with "None".
int ShownSecurityIndex(const std::string& security);

/// The port the field opens with: the stored one, or the usual port of `securityIndex` when the
/// stored port is no port at all.
int ShownPort(std::int32_t port, int securityIndex);

/// The usual port of a security item: 25 for none, 587 for STARTTLS, 465 for SSL/TLS.
int UsualPort(int securityIndex);

/// The port after the security changed from `oldIndex` to `newIndex`: a port left at the old
/// security's usual port follows to the new one's; a port the user chose stays.
int PortAfterSecurityChange(int port, int oldIndex, int newIndex);

}  // namespace orvalis
