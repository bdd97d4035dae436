#pragma once

#include <string>

namespace orvalis {

/// The server name of an address with a scheme (for example "http://www.site.test/page" gives
/// "www.site.test"), with escape sequences decoded; empty when the address has no scheme or names
/// no server.
std::string HostOfAddress(const std::string& address);

/// The root page of an http or https address's own server: its scheme, host and port with the
/// path "/" ("https://www.site.test:8443/page" gives "https://www.site.test:8443/"); for any other
/// address, its host name as HostOfAddress gives it.
std::string RootOfAddress(const std::string& address);

}  // namespace orvalis
