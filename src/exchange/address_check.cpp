#include "exchange/address_check.h"

#include <cctype>

#include "exchange/utf8_text.h"

namespace orvalis {
namespace {

bool IsSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// The scheme `text` begins with ("mailto" of "mailto:x"), or empty for a bare host. A name before
// a colon followed by digits alone is a host and its port ("localhost:8080/").
std::string_view SchemeOf(std::string_view text) {
    if (text.empty() || std::isalpha(static_cast<unsigned char>(text[0])) == 0) {
        return {};
    }
    std::size_t colon = 1;
    while (colon < text.size() && IsSchemeChar(text[colon])) {
        ++colon;
    }
    if (colon >= text.size() || text[colon] != ':') {
        return {};
    }
    const std::string_view rest = text.substr(colon + 1);
    const std::string_view port = rest.substr(0, rest.find('/'));
    bool digitsOnly = !port.empty();
    for (const char c : port) {
        digitsOnly = digitsOnly && std::isdigit(static_cast<unsigned char>(c)) != 0;
    }
    return digitsOnly ? std::string_view() : text.substr(0, colon);
}

// True for "example.com", "b\xC3\xBCcher.example:8080" and "localhost": a text without a scheme
// counts as an address only when it plainly names a host, so that words and table rows do not.
bool IsBareHost(std::string_view host) {
    const std::string_view name = host.substr(0, host.rfind(':'));
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) == 0 && c != '-' && c != '.' && c != '_' && byte < 0x80) {
            return false;
        }
    }
    return name == "localhost" ||
           (name.find('.') != std::string_view::npos && name.front() != '.' && name.back() != '.');
}

}  // namespace

std::string AddressProblem(std::string_view text) {
    if (text.empty()) {
        return "empty";
    }
    if (text.size() > kMaxImportedAddressBytes) {
        return "longer than " + std::to_string(kMaxImportedAddressBytes) + " bytes";
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return "control characters";
        }
    }
    if (text.find(' ') != std::string_view::npos) {
        return "spaces";
    }
    if (!IsUtf8(text)) {
        return "not UTF-8 text";
    }
    // Characters no address may hold unencoded; here they are nearly always left over from
    // quoting or markup around the address.
    const std::size_t stray = text.find_first_of("\"<>\\`");
    if (stray != std::string_view::npos) {
        return std::string("a character an address cannot hold (") + text[stray] + ")";
    }
    std::string_view host = text;
    const std::string_view scheme = SchemeOf(text);
    if (!scheme.empty()) {
        if (scheme != "http" && scheme != "https") {
            return "not an http:// or https:// address (" + std::string(scheme) + ":)";
        }
        if (text.substr(scheme.size(), 3) != "://") {
            return "no host name";
        }
        host = text.substr(scheme.size() + 3);
    }
    host = host.substr(0, host.find_first_of("/?#"));
    const std::size_t at = host.rfind('@');
    if (at != std::string_view::npos) {
        host.remove_prefix(at + 1);
    }
    if (host.empty() || host[0] == ':') {
        return "no host name";
    }
    if (host.find_first_of("^{|}") != std::string_view::npos) {
        return "characters a host name cannot hold";
    }
    if (scheme.empty() && !IsBareHost(host)) {
        return "neither http:// nor a host name";
    }
    return {};
}

}  // namespace orvalis
