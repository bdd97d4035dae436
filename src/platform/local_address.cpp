/*
 * Finds an IPv4 address for this machine. FirstLocalAddress reads the interface list with
 * getifaddrs, keeps each IPv4 entry with its up and loopback flags, and lets ChooseLocalAddress
 * pick one. Only when the list cannot be read, or yields no up address, does it resolve the local
 * host name and take the first IPv4 result.
 */
#include "platform/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <string>

#include "platform/host_name.h"

namespace orvalis {

namespace {

Ipv4Address FromSocketAddress(const sockaddr* address) {
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
    const std::uint32_t value = ntohl(ipv4->sin_addr.s_addr);
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Empty when the interface list cannot be read.
std::optional<std::vector<InterfaceAddress>> ReadInterfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::vector<InterfaceAddress> interfaces;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // Entries without an address or not IPv4 are skipped, so FromSocketAddress only ever casts
        // an AF_INET address.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        interfaces.push_back({FromSocketAddress(entry->ifa_addr), (entry->ifa_flags & IFF_UP) != 0,
                              (entry->ifa_flags & IFF_LOOPBACK) != 0});
    }
    // Freed only after every entry has been copied out, since the entries live inside the list.
    freeifaddrs(list);
    return interfaces;
}

std::optional<Ipv4Address> FromHostName() {
    const std::string name = LocalHostName();
    if (name.empty()) {
        return std::nullopt;
    }
    addrinfo hints{};
    // Restricting the lookup to IPv4 keeps the cast in FromSocketAddress valid for the result.
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0) {
        return std::nullopt;
    }
    std::optional<Ipv4Address> first;
    // Only the first result is used; any later addresses are ignored.
    if (result != nullptr && result->ai_addr != nullptr) {
        first = FromSocketAddress(result->ai_addr);
    }
    freeaddrinfo(result);
    return first;
}

}  // namespace

std::optional<Ipv4Address> ChooseLocalAddress(const std::vector<InterfaceAddress>& interfaces) {
    std::optional<Ipv4Address> loopback;
    for (const InterfaceAddress& entry : interfaces) {
        if (!entry.up) {
            continue;
        }
        if (!entry.loopback && entry.address[0] != 127) {
            return entry.address;
        }
        if (!loopback) {
            loopback = entry.address;
        }
    }
    return loopback;
}

std::optional<Ipv4Address> FirstLocalAddress() {
    if (const auto interfaces = ReadInterfaces()) {
        if (auto address = ChooseLocalAddress(*interfaces)) {
            return address;
        }
    }
    // Also reached when every interface is down, not only when the list cannot be read.
    return FromHostName();
}

}  // namespace orvalis
