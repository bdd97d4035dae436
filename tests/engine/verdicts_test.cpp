// The checker's verdicts on pages that a real web server (nginx) serves: each case is one page,
// checked by one pass with the real probe, and judged by the row's status, the reason the row
// gives for it, and whether the server went on the alert mail's list.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "checker_fixture.h"
#include "engine/failure_reason.h"
#include "engine/page_probe.h"
#include "engine/site_status.h"
#include "platform/http_client.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/nginx_server.h"
#include "support/private_namespace.h"
#include "support/read_file.h"
#include "support/stalled_listener.h"
#include "support/test_authority.h"

namespace orvalis {
namespace {

using test::HttpTestServer;
using test::NginxServer;
using test::StalledListener;
using test::TestAuthority;

// nginx and everything the cases need besides it live on loopback addresses of their own, where
// nothing listens on port 80: a root page asked for on the wrong port is refused there.
constexpr const char* kSiteAddress = "127.0.8.1";
constexpr long kDay = 24 * 3600;

// The day a certificate's validity ends, as the reason shows it.
std::string Day(std::time_t when) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm parts{};
    gmtime_r(&when, &parts);
    return std::to_string(parts.tm_mday) + " " + kMonths[parts.tm_mon] + " " +
           std::to_string(parts.tm_year + 1900);
}

struct VerdictFixture : test::CheckerFixture {
    std::optional<HttpTestServer> firstReference;
    std::optional<HttpTestServer> secondReference;
    TestAuthority authority;  // the one this computer trusts, through SSL_CERT_FILE
    TestAuthority stranger;   // one it does not know
    NginxServer nginx;
    const HttpLimits limits = CurrentHttpLimits();

    void SetUp() override {
        if (NginxServer::Program().empty()) {
            GTEST_SKIP() << "nginx is not installed (Debian package nginx-light)";
        }
        if (const std::string refusal = test::NamespaceRefusal(); !refusal.empty()) {
            GTEST_SKIP() << "port 80 " << refusal;
        }
        firstReference.emplace("127.0.8.3", 80);
        secondReference.emplace("127.0.8.4", 80);
        referenceSites = {"127.0.8.3", "127.0.8.4"};
        settings.Update([](AppSettings& s) {
            s.SendEmail = 1;
            s.SmtpServer = "mail.test";
            s.EmailAddress = "me@mail.test";
            s.SenderEmail = "monitor@mail.test";
        });
        setenv("SSL_CERT_FILE", authority.CertificateFile().c_str(), 1);
        // Loopback answers at once; only the silent server waits out the connection limit.
        HttpLimits quick = limits;
        quick.connectTimeout = std::chrono::milliseconds(1000);
        SetHttpLimits(quick);
    }

    void TearDown() override {
        unsetenv("SSL_CERT_FILE");
        SetHttpLimits(limits);
    }

    // An HTTPS server block on `port` with the certificate `issued`.
    static std::string TlsServer(std::uint16_t port, const TestAuthority::Issued& issued,
                                 const char* protocols = "ssl") {
        return "    server {\n        listen " + std::string(kSiteAddress) + ":" +
               std::to_string(port) + " " + protocols +
               ";\n"
               "        ssl_certificate " +
               issued.certificateFile + ";\n        ssl_certificate_key " + issued.keyFile +
               ";\n"
               "        location = /ok { return 200 'a page over TLS'; }\n"
               "        location = /broken { return 500; }\n"
               "    }\n";
    }
};

TEST_F(VerdictFixture, EachPageOfARealServerGetsItsVerdictAndReason) {
    std::set<std::uint16_t> distinct;
    while (distinct.size() < 8) {
        const std::uint16_t port = NginxServer::FreePort(kSiteAddress);
        ASSERT_NE(port, 0);
        distinct.insert(port);
    }
    const std::vector<std::uint16_t> ports(distinct.begin(), std::prev(distinct.end()));
    const std::uint16_t plain = ports[0], otherPort = ports[1], httpsOnly = ports[2],
                        http2 = ports[3], expired = ports[4], wrongName = ports[5],
                        untrusted = ports[6], closed = *distinct.rbegin();

    const std::string ip = std::string("IP:") + kSiteAddress;
    const TestAuthority::Issued good = authority.Issue("site", ip);
    const std::time_t ended = std::time(nullptr) - kDay;
    const TestAuthority::Issued old = authority.Issue("expired", ip, -30 * kDay, -kDay);
    const TestAuthority::Issued misnamed = authority.Issue("other.test", "DNS:other.test");
    const TestAuthority::Issued unknown = stranger.Issue("stranger", ip);

    // A page compressed in advance, which nginx sends compressed though nobody asked for it.
    std::ofstream(nginx.Root() / "packed.html") << "<html>packed page</html>";
    int gzipStatus = 0;
    test::RunProgram({"/bin/gzip", "-kn", (nginx.Root() / "packed.html").string()}, &gzipStatus);
    ASSERT_EQ(gzipStatus, 0);
    std::ofstream(nginx.Root() / "sorry.html")
        << "<html><head><title>Sorry, nothing here</title></head><body>Try the home page."
           "</body></html>";

    const std::string root = nginx.Root().string();
    const std::string site = kSiteAddress;
    const std::string blocks =
        "    server {\n"
        "        listen " +
        site + ":" + std::to_string(plain) +
        ";\n"
        "        root " +
        root +
        ";\n"
        "        error_page 404 /sorry.html;\n"
        "        location = /sorry.html { internal; }\n"
        "        location = / { return 200 'home'; }\n"
        "        location = /ok { return 200 '<html>a fine page</html>'; }\n"
        "        location = /broken { return 500; }\n"
        "        location = /title404 { return 200 "
        "'<html><head><TITLE>404 Not Found</TITLE></head><body>gone</body></html>'; }\n"
        "        location = /hop1 { return 301 /hop2; }\n"
        "        location = /hop2 { return 302 /hop3; }\n"
        "        location = /hop3 { return 307 /ok; }\n"
        "        location = /packed.html { gzip_static always; }\n"
        "    }\n"
        "    server {\n"
        "        listen " +
        site + ":" + std::to_string(otherPort) +
        ";\n"
        "        location = /ok { return 200 'on a port of its own'; }\n"
        "        location / { return 404; }\n"
        "    }\n" +
        TlsServer(httpsOnly, good) + TlsServer(http2, good, "ssl http2") + TlsServer(expired, old) +
        TlsServer(wrongName, misnamed) + TlsServer(untrusted, unknown);
    std::string error;
    ASSERT_TRUE(nginx.Start(blocks, kSiteAddress, ports, error)) << error;
    StalledListener silent;

    const auto http = [&](std::uint16_t port, const char* path) {
        return "http://" + site + ":" + std::to_string(port) + path;
    };
    const auto https = [&](std::uint16_t port, const char* path) {
        return "https://" + site + ":" + std::to_string(port) + path;
    };
    struct Case {
        const char* name;
        std::string address;
        std::string status;  // "OK" for any OK status
        std::string reason;
        std::string mailed;  // the host on the alert mail's list, if any
    };
    const Case cases[] = {
        {"a fine page", http(plain, "/ok"), "OK", "", ""},
        {"a redirect chain to a fine page", http(plain, "/hop1"), "OK", "", ""},
        {"gzip sent unasked", http(plain, "/packed.html"), "OK", "", ""},
        {"HTTP 500", http(plain, "/broken"), "Page Not Found", "HTTP 500 Internal Server Error",
         ""},
        {"404 with an error page of its own", http(plain, "/missing"), "Page Not Found",
         "HTTP 404 Not Found", ""},
        {"200 whose title says 404", http(plain, "/title404"), "Page Not Found",
         kReasonNotFoundTitle, ""},
        {"a fine page on another port", http(otherPort, "/ok"), "OK", "", ""},
        {"missing on another port whose root is missing too", http(otherPort, "/gone"),
         "Page Not Found", "HTTP 404 Not Found", ""},
        {"HTTPS only, fine", https(httpsOnly, "/ok"), "OK", "", ""},
        {"HTTPS only, missing", https(httpsOnly, "/gone"), "Page Not Found", "HTTP 404 Not Found",
         ""},
        {"HTTP/2, fine", https(http2, "/ok"), "OK", "", ""},
        {"HTTP/2, 500 without a reason phrase", https(http2, "/broken"), "Page Not Found",
         "HTTP 500 Internal Server Error", ""},
        {"expired certificate", https(expired, "/ok"), "Page Not Found",
         "certificate has expired (" + Day(ended) + ")", ""},
        {"certificate for another name", https(wrongName, "/ok"), "Page Not Found",
         "certificate is for another name", ""},
        {"certificate of an unknown authority", https(untrusted, "/ok"), "Page Not Found",
         "certificate is not trusted", ""},
        {"nothing listening", http(closed, "/ok"), "SERVER DOWN", "connection refused", site},
        {"a server that never answers", silent.Url() + "page", "SERVER DOWN", "no answer in 1 s",
         "127.0.0.1"},
    };
    MakeChecker(ProbeNetwork());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.address);
        while (list.CountRows() > 0) {
            list.DeleteRow(0);
        }
        const int row = AddRow(c.address, "", FingerprintWords{});

        checker->RunPass();

        const std::string status = Status(row);
        if (c.status == "OK") {
            EXPECT_TRUE(IsOkStatus(status)) << status;
        } else {
            EXPECT_EQ(status, c.status);
        }
        EXPECT_EQ(list.GetRowText(row, kColumnReason), c.reason);
        EXPECT_EQ(downLists.Pending(), c.mailed);
        downLists.HandOff();
    }
    EXPECT_NE(nginx.AccessLog().find(std::to_string(http2) + " \"GET /ok HTTP/2.0\" HTTP/2.0 200"),
              std::string::npos)
        << nginx.AccessLog();
}

}  // namespace
}  // namespace orvalis
