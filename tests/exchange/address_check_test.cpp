#include "exchange/address_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvalis {
namespace {

TEST(AddressCheck, AcceptsWebAddressesAndBareHosts) {
    const std::vector<std::string> accepted = {
        "http://example.com/",
        "https://example.com/a?b=1&c=2#part",
        "http://user:secret@example.com:8080/x",
        "http://[2001:db8::1]/",
        "https://b\xC3\xBC"
        "cher.example/\xC3\xBC",
        "example.com",
        "localhost:8080/status",
        "http://intranet/",
        std::string("http://example.com/") + std::string(kMaxImportedAddressBytes - 19, 'a'),
    };
    for (const std::string& address : accepted) {
        EXPECT_EQ(AddressProblem(address), "") << address;
    }
}

TEST(AddressCheck, RefusesWhatCannotBeMonitoredAndSaysWhy) {
    struct Case {
        std::string text;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"", "empty"},
        {"http://example.com/a b", "spaces"},
        {"http://example.com/\tx", "control characters"},
        {std::string("http://example.com/\0x", 21), "control characters"},
        {"http://example.com/\x7F", "control characters"},
        {"javascript:alert(1)", "not an http:// or https:// address (javascript:)"},
        {"JavaScript:alert(1)", "not an http:// or https:// address (JavaScript:)"},
        {"ftp://example.com/", "not an http:// or https:// address (ftp:)"},
        {"HTTP://EXAMPLE.COM/", "not an http:// or https:// address (HTTP:)"},
        {"mailto:someone@example.com", "not an http:// or https:// address (mailto:)"},
        {"data:text/html,x", "not an http:// or https:// address (data:)"},
        {"http:/example.com", "no host name"},
        {"hello", "neither http:// nor a host name"},
        {"name,email", "neither http:// nor a host name"},
        {"example.", "neither http:// nor a host name"},
        {"www.example.com,OK", "neither http:// nor a host name"},
        {"http://", "no host name"},
        {"https:///path", "no host name"},
        {"http://:80/", "no host name"},
        {"\"http://example.com/\"", "a character an address cannot hold (\")"},
        {"<http://example.com/>", "a character an address cannot hold (<)"},
        {"http://example.com\\path", "a character an address cannot hold (\\)"},
        {"http://exa{mple.com/", "characters a host name cannot hold"},
        {"http://example.com/\xC3", "not UTF-8 text"},
        {"http://example.com/\xC0\xAF", "not UTF-8 text"},
        {"http://example.com/" + std::string(kMaxImportedAddressBytes, 'a'),
         "longer than " + std::to_string(kMaxImportedAddressBytes) + " bytes"},
        {"http://example.com/" + std::string(10 * 1024, 'a') + " b",
         "longer than " + std::to_string(kMaxImportedAddressBytes) + " bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddressProblem(c.text), c.problem) << c.text.substr(0, 60);
    }
}

}  // namespace
}  // namespace orvalis
