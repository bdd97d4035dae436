#include "engine/url_host.h"

#include <gtest/gtest.h>

namespace orvalis {
namespace {

TEST(HostOfAddress, TakesTheServerNameOfAnAddressWithAScheme) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://www.site.test/page?x=1", "www.site.test"},
        {"https://user:secret@www.site.test:8080/", "www.site.test"},
        {"ftp://files.site.test", "files.site.test"},
        {"http://www%2Esite.test/", "www.site.test"},  // escapes decoded
        {"http://127.0.4.2/page", "127.0.4.2"},
        {"http://www.site.test/my page.html", "www.site.test"},  // a blank typed into the path
        {"http://www.site.test/ ", "www.site.test"},
        {"no url", ""},
        {"www.site.test/page", ""},  // no scheme: nothing is guessed
        {"http://", ""},
        {"", ""},
    };
    for (auto [address, host] : cases) {
        EXPECT_EQ(HostOfAddress(address), host) << address;
    }
}

TEST(RootOfAddress, KeepsTheWayToTheServerAndNothingElse) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://www.site.test/page?x=1#top", "http://www.site.test/"},
        {"https://www.site.test:8443/shop/cart", "https://www.site.test:8443/"},
        {"http://www.site.test:8080", "http://www.site.test:8080/"},
        {"HTTPS://WWW.SITE.TEST/A", "https://WWW.SITE.TEST/"},
        {"https://user:secret@www.site.test/", "https://www.site.test/"},
        {"http://www.site.test/my page.html", "http://www.site.test/"},
        {"http://[::1]:8080/page", "http://[::1]:8080/"},
        {"ftp://files.site.test/pub/", "files.site.test"},  // the host alone, as before
        {"no url", ""},
        {"http://", ""},
        {"", ""},
    };
    for (auto [address, root] : cases) {
        EXPECT_EQ(RootOfAddress(address), root) << address;
    }
}

}  // namespace
}  // namespace orvalis
