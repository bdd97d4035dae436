// The HTTP client against local HTTP and HTTPS servers: long because each failure kind and each
// measure of the report has its own server behaviour.
#include "platform/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "support/http_test_server.h"
#include "support/stalled_listener.h"
#include "support/test_authority.h"
#include "support/tls_test_server.h"

// A name lookup that hangs (an unanswering name server) must not hold up a stopped fetch. The
// lookup of one test name is made to hang by standing in for the C library's getaddrinfo in this
// test program; every other name goes to the real one.
namespace {

// Only this name hangs. Any lookup of it blocks in the getaddrinfo below until the test releases
// it.
constexpr const char* kHangingName = "hanging-lookup.test";

// The three flags below are guarded by lookupMutex and signalled through lookupChanged. They hand
// off in order: the lookup sets lookupEntered, the test sets lookupReleased, and the lookup sets
// lookupLeft as it returns.
std::mutex lookupMutex;
std::condition_variable lookupChanged;
bool lookupEntered = false;
bool lookupReleased = false;
bool lookupLeft = false;

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    // RTLD_NEXT finds the next getaddrinfo after this program's own definition, normally the C
    // library's. The static variable means it is looked up once.
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    // A null node also goes to the real lookup, since strcmp cannot take a null pointer.
    if (node == nullptr || std::strcmp(node, kHangingName) != 0) {
        return real(node, service, hints, result);
    }
    std::unique_lock lock(lookupMutex);
    lookupEntered = true;
    lookupChanged.notify_all();
    // Bounded, so a broken build cannot hang the test program for good.
    lookupChanged.wait_for(lock, std::chrono::seconds(60), [] { return lookupReleased; });
    lookupLeft = true;
    lookupChanged.notify_all();
    // Once released, the lookup fails as if the name did not exist.
    return EAI_NONAME;
}

namespace orvalis {
namespace {

using test::HttpResponse;
using test::HttpTestServer;
using namespace std::chrono_literals;

// Short limits, so the time-out cases end in about a second; the defaults come back afterwards.
class HttpClientTest : public testing::Test {
   protected:
    // Only the three time limits are shortened. The other fields, maxRedirects among them, keep
    // their defaults.
    void SetUp() override {
        HttpLimits shortLimits;
        shortLimits.connectTimeout = 300ms;
        shortLimits.stallTime = 1s;
        shortLimits.transferTimeout = 2s;
        SetHttpLimits(shortLimits);
    }
    // SetHttpLimits applies to every later fetch, so the defaults are put back for the tests that
    // follow.
    void TearDown() override { SetHttpLimits(HttpLimits{}); }

    FetchOutcome Get(const std::string& url, std::string* body = nullptr, bool headersOnly = false,
                     const StopSignal* stop = nullptr) {
        FetchRequest request;
        request.url = url;
        request.agent = "test";
        request.headersOnly = headersOnly;
        request.stop = stop;
        // Without a body string no onBody handler is set, and the body is not collected.
        if (body != nullptr) {
            request.onBody = [body](std::string_view piece) { body->append(piece); };
        }
        return Fetch(request);
    }

    HttpTestServer server;
};

TEST_F(HttpClientTest, DeliversTheWholeBodyHoweverItIsSent) {
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        // The pattern i*7 mod 251 runs through many byte values, including NUL at every multiple
        // of 251, so any byte that is lost, altered or treated as text shows up.
        big[i] = static_cast<char>(i * 7 % 251);
    }
    HttpResponse chunked = HttpResponse::Ok(big);
    chunked.chunked = true;
    // This sends the body as 300 chunks of 1000 bytes each.
    chunked.pieceSize = 1000;
    server.Serve("/plain", HttpResponse::Ok(big));
    server.Serve("/chunked", chunked);

    for (const char* path : {"/plain", "/chunked"}) {
        std::string body;
        EXPECT_EQ(Get(server.Url(path), &body), FetchOutcome::Complete) << path;
        // Comparing with == inside EXPECT_TRUE keeps a failure from printing both 300000-byte
        // strings.
        EXPECT_TRUE(body == big) << path;
    }
}

// A blank typed into an address goes out escaped, as a browser sends it, instead of making every
// fetch of that page fail.
TEST_F(HttpClientTest, BlanksInTheAddressAreSentEscaped) {
    // The server is scripted with the escaped paths, so a fetch of a literal blank finds the page
    // only if the client escaped it.
    server.Serve("/my%20page.html", HttpResponse::Ok("hello"));
    server.Serve("/%20", HttpResponse::Ok("trailing"));
    const std::pair<std::string, std::string> cases[] = {
        {server.Url("/my page.html"), "hello"},
        {server.Url("/ "), "trailing"},
    };
    for (const auto& [url, expected] : cases) {
        std::string body;
        EXPECT_EQ(Get(url, &body), FetchOutcome::Complete) << url;
        EXPECT_EQ(body, expected) << url;
        // The escaping must also hold for a headers-only fetch.
        EXPECT_EQ(Get(url, nullptr, true), FetchOutcome::Complete) << url;
    }
}

TEST_F(HttpClientTest, DefaultLimitsBoundEveryPhase) {
    const HttpLimits defaults;
    EXPECT_GE(defaults.connectTimeout, 20s);
    EXPECT_LE(defaults.connectTimeout, 30s);
    EXPECT_EQ(defaults.stallBytesPerSecond, 1);
    EXPECT_EQ(defaults.stallTime, 30s);
    EXPECT_EQ(defaults.maxRedirects, 10);
    EXPECT_GE(defaults.transferTimeout, 60s);
}

TEST_F(HttpClientTest, TimeOutsFail) {
    // This covers the connect phase, which the 300 ms connect limit from SetUp has to end.
    test::StalledListener stalled;
    HttpResponse silent;
    silent.neverAnswer = true;
    server.Serve("/silent", silent);
    HttpResponse stalling = HttpResponse::Ok("partial body");
    // Four body bytes go out and then nothing more, so the 1 s stall limit ends the fetch after
    // "part" has arrived.
    stalling.stallAfter = 4;
    server.Serve("/stalling", stalling);

    EXPECT_EQ(Get(stalled.Url()), FetchOutcome::Failed) << "connect phase";
    EXPECT_EQ(Get(server.Url("/silent")), FetchOutcome::Failed) << "no answer";
    EXPECT_EQ(Get(server.Url("/silent"), nullptr, true), FetchOutcome::Failed) << "no headers";
    std::string body;
    EXPECT_EQ(Get(server.Url("/stalling"), &body), FetchOutcome::Failed) << "stalled body";
    EXPECT_EQ(body, "part");

    HttpResponse endless = HttpResponse::Ok("stream ");
    // An endless body keeps bytes flowing, so the stall limit never trips and only the 2 s
    // transfer limit can end the fetch. A received count above zero shows the body was being read.
    endless.endless = true;
    server.Serve("/endless", endless);
    std::size_t received = 0;
    FetchRequest request;
    request.url = server.Url("/endless");
    request.agent = "test";
    request.onBody = [&received](std::string_view piece) { received += piece.size(); };
    EXPECT_EQ(Fetch(request), FetchOutcome::Failed) << "body that never ends";
    EXPECT_GT(received, 0u);
}

TEST_F(HttpClientTest, BodyThatBreaksOffIsCut) {
    HttpResponse cut = HttpResponse::Ok("0123456789");
    // The server closes after 6 of the 10 bytes. That outcome is Cut, not Failed, and the 6 bytes
    // still reach the handler.
    cut.closeAfter = 6;
    server.Serve("/cut", cut);
    std::string body;
    EXPECT_EQ(Get(server.Url("/cut"), &body), FetchOutcome::Cut);
    EXPECT_EQ(body, "012345");
}

TEST_F(HttpClientTest, RedirectsAreFollowedUpToTheLimit) {
    // /hop/N redirects to /hop/N-1; /hop/0 is the page.
    for (int hop = 1; hop <= 11; ++hop) {
        server.Serve("/hop/" + std::to_string(hop),
                     HttpResponse::Redirect("/hop/" + std::to_string(hop - 1)));
    }
    server.Serve("/hop/0", HttpResponse::Ok("arrived"));
    server.Serve("/loop", HttpResponse::Redirect("/loop", 301));

    std::string body;
    EXPECT_EQ(Get(server.Url("/hop/10"), &body), FetchOutcome::Complete);
    EXPECT_EQ(body, "arrived");
    EXPECT_EQ(Get(server.Url("/hop/11")), FetchOutcome::Failed);
    EXPECT_EQ(Get(server.Url("/loop")), FetchOutcome::Failed);
    // Eleven requests reach the server: the first one plus ten followed redirects, after which the
    // eleventh redirect is refused.
    EXPECT_EQ(server.RequestCount("/loop"), 11);
}

TEST_F(HttpClientTest, HeadersOnlyReadsNoBody) {
    HttpResponse endless;
    endless.endless = true;
    server.Serve("/endless", endless);
    server.Serve("/error", HttpResponse::Status(500, "oops"));
    server.Serve("/moved", HttpResponse::Redirect("/endless"));
    HttpResponse headersThenStall = HttpResponse::Ok("never sent");
    // The headers arrive but no body byte follows, and a headers-only fetch must not wait for one.
    headersThenStall.stallAfter = 0;
    server.Serve("/stall", headersThenStall);

    for (const char* path : {"/endless", "/error", "/moved", "/stall"}) {
        std::string body;
        EXPECT_EQ(Get(server.Url(path), &body, true), FetchOutcome::Complete) << path;
        EXPECT_EQ(body, "") << path;
    }
    // One request comes directly and one through /moved, so a headers-only fetch still follows
    // redirects.
    EXPECT_EQ(server.RequestCount("/endless"), 2);
}

TEST_F(HttpClientTest, NothingToOpenFails) {
    HttpTestServer closed;
    const std::string refused = closed.Url("/");
    // The stopped server leaves a port with nothing listening, so a connection to it is refused.
    closed.Stop();
    for (const std::string& url : {refused, std::string("http://"), std::string("no scheme at all"),
                                   std::string("https://127.0.0.1:1/")}) {
        EXPECT_EQ(Get(url), FetchOutcome::Failed) << url;
        EXPECT_EQ(Get(url, nullptr, true), FetchOutcome::Failed) << url;
    }
    // A plain HTTP server cannot complete a TLS handshake.
    server.Serve("/", HttpResponse::Ok("plain"));
    EXPECT_EQ(Get("https://" + server.HostPort() + "/"), FetchOutcome::Failed);
}

// What libcurl measured comes back with every fetch, for the final response only.
TEST_F(HttpClientTest, ReportsWhatTheFetchMeasured) {
    std::string big(300000, 'b');
    HttpResponse chunked = HttpResponse::Ok(big);
    chunked.chunked = true;
    chunked.pieceSize = 1000;
    HttpResponse cut = HttpResponse::Ok("0123456789");
    cut.closeAfter = 6;
    server.Serve("/page", HttpResponse::Ok("hello"));
    server.Serve("/moved", HttpResponse::Redirect("/page"));
    // An absolute redirect leads to /moved, which redirects again, so the report names /page after
    // two hops.
    server.Serve("/twice", HttpResponse::Redirect(server.Url("/moved"), 301));
    server.Serve("/error", HttpResponse::Status(503, "busy"));
    server.Serve("/chunked", chunked);
    server.Serve("/cut", cut);
    HttpTestServer closed;
    const std::string refused = closed.Url("/");
    closed.Stop();

    struct Case {
        std::string url;
        bool headersOnly;
        FetchOutcome outcome;
        int status;
        std::string finalUrl;
        std::uint64_t bytes;
    };
    // An HTTP error status is still a Complete fetch with its body counted: 503 with "busy" gives
    // 4 bytes. A headers-only fetch counts 0 bytes, and a refused connection reports status 0 and
    // an empty final URL.
    const Case cases[] = {
        {server.Url("/page"), false, FetchOutcome::Complete, 200, server.Url("/page"), 5},
        {server.Url("/moved"), false, FetchOutcome::Complete, 200, server.Url("/page"), 5},
        {server.Url("/twice"), false, FetchOutcome::Complete, 200, server.Url("/page"), 5},
        {server.Url("/moved"), true, FetchOutcome::Complete, 200, server.Url("/page"), 0},
        {server.Url("/error"), false, FetchOutcome::Complete, 503, server.Url("/error"), 4},
        {server.Url("/chunked"), false, FetchOutcome::Complete, 200, server.Url("/chunked"),
         big.size()},
        {server.Url("/cut"), false, FetchOutcome::Cut, 200, server.Url("/cut"), 6},
        {refused, false, FetchOutcome::Failed, 0, "", 0},
    };
    for (const Case& c : cases) {
        const std::string label = c.url + (c.headersOnly ? " (headers only)" : "");
        FetchReport report;
        FetchRequest request;
        request.url = c.url;
        request.agent = "test";
        request.headersOnly = c.headersOnly;
        request.report = &report;
        EXPECT_EQ(Fetch(request), c.outcome) << label;
        EXPECT_EQ(report.httpStatus, c.status) << label;
        EXPECT_EQ(report.finalUrl, c.finalUrl) << label;
        EXPECT_EQ(report.bodyBytes, c.bytes) << label;
        // Plain http shows no certificate, so certificateExpiry stays empty in every case.
        EXPECT_FALSE(report.certificateExpiry) << label;
        // Times are checked only where a response came back. A refused connection reports no first
        // byte.
        if (c.status != 0) {
            EXPECT_GT(report.totalTime.count(), 0) << label;
            EXPECT_GT(report.firstByteTime.count(), 0) << label;
            EXPECT_LE(report.firstByteTime, report.totalTime) << label;
        } else {
            EXPECT_EQ(report.firstByteTime.count(), 0) << label;
        }
    }
}

// The expiry comes from the certificate the answering server showed, to the second, whether or
// not the body is read and also over a connection kept from an earlier fetch, whose handshake is
// not repeated; a rejected certificate opened no response and reports none.
TEST_F(HttpClientTest, ReportsTheExpiryOfTheServersCertificate) {
    test::TestAuthority authority;
    // The certificate's end is set relative to the moment of issue, so the clock readings before
    // and after bracket it: three days from some second between them.
    const std::time_t before = std::time(nullptr);
    const test::TestAuthority::Issued issued =
        authority.Issue("soon", "IP:127.0.0.1", -3600, 3 * 24 * 3600);
    const std::time_t after = std::time(nullptr);
    ASSERT_GE(issued.notAfter, before + 3 * 24 * 3600);
    ASSERT_LE(issued.notAfter, after + 3 * 24 * 3600);
    test::TlsTestServer trusted(issued);
    // This server's default certificate fails verification, as UntrustedCertificateFails shows.
    test::TlsTestServer untrusted;
    // Makes the authority's certificate the trusted one for the fetches below. It is unset at the
    // end so later tests see the default again.
    setenv("SSL_CERT_FILE", authority.CertificateFile().c_str(), 1);

    // The second and third fetches run after the first left its connection open. They check that
    // the expiry is still reported without a new handshake, including when only headers are read.
    const std::pair<const char*, bool> fetches[] = {
        {"new connection", false}, {"kept connection", false}, {"headers only", true}};
    for (const auto& [what, headersOnly] : fetches) {
        FetchReport report;
        FetchRequest request;
        request.url = trusted.Url();
        request.agent = "test";
        request.headersOnly = headersOnly;
        request.report = &report;
        EXPECT_EQ(Fetch(request), FetchOutcome::Complete) << what;
        EXPECT_EQ(report.httpStatus, 200) << what;
        EXPECT_EQ(report.certificateExpiry, issued.notAfter) << what;

        // The same report object is reused. Finding certificateExpiry empty after this fetch shows
        // that Fetch clears it rather than keeping the trusted server's value.
        request.url = untrusted.Url();
        EXPECT_EQ(Fetch(request), FetchOutcome::Failed) << what;
        EXPECT_EQ(report.error, FetchError::Certificate) << what;
        EXPECT_FALSE(report.certificateExpiry) << what;
    }
    EXPECT_EQ(trusted.Handshakes(), 1) << "the later fetches reused the first one's connection";
    unsetenv("SSL_CERT_FILE");
}

// This is a libcurl write callback. Returning size*count tells libcurl every byte was taken; any
// other count would end the transfer with an error.
std::size_t AppendTo(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

TEST_F(HttpClientTest, UntrustedCertificateFails) {
    test::TlsTestServer tls;
    std::string body;
    EXPECT_EQ(Get(tls.Url(), &body), FetchOutcome::Failed);
    EXPECT_EQ(Get(tls.Url(), nullptr, true), FetchOutcome::Failed);
    EXPECT_EQ(body, "");

    // The same server answers a client that skips the check, so the check is what failed.
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, tls.Url().c_str());
    // With peer verification off, the handshake succeeds and the body "secure" is appended to the
    // still-empty string.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendTo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    curl_easy_cleanup(curl);
    EXPECT_EQ(body, "secure");
}

TEST_F(HttpClientTest, StopRequestEndsEveryKindOfWait) {
    // The defaults are restored so no time limit can end these fetches before the stop does, and a
    // Stopped outcome can only come from the stop.
    SetHttpLimits(HttpLimits{});  // the real limits, far longer than this test may take
    test::StalledListener stalled;
    HttpResponse silent;
    silent.neverAnswer = true;
    server.Serve("/silent", silent);
    HttpResponse endless = HttpResponse::Ok("0123456789abcdef");
    endless.endless = true;
    server.Serve("/endless", endless);
    HttpResponse slow = HttpResponse::Ok("slow");
    slow.pieceSize = 1;
    // The server sends one byte every 10 s, so the fetch is waiting between pieces when the stop
    // comes.
    slow.pieceDelay = 10s;
    server.Serve("/slow", slow);

    // There are four kinds of wait: connecting, waiting for headers, reading a body that never
    // ends, and waiting between slow pieces.
    for (const std::string& url :
         {stalled.Url(), server.Url("/silent"), server.Url("/endless"), server.Url("/slow")}) {
        StopSignal stop;
        std::atomic<std::size_t> received{0};
        FetchRequest request;
        request.url = url;
        request.stop = &stop;
        request.onBody = [&](std::string_view piece) { received += piece.size(); };
        auto fetch = std::async(std::launch::async, [&] { return Fetch(request); });
        // Gives the fetch time to reach its wait before the stop is requested.
        std::this_thread::sleep_for(100ms);
        stop.Request();
        EXPECT_EQ(fetch.get(), FetchOutcome::Stopped) << url;
    }
}

TEST_F(HttpClientTest, StopRequestedBeforehandSendsNothing) {
    server.Serve("/", HttpResponse::Ok("x"));
    StopSignal stop;
    // The stop is requested before Fetch is called, so both fetches return Stopped and the server
    // counts no request.
    stop.Request();
    EXPECT_EQ(Get(server.Url("/"), nullptr, false, &stop), FetchOutcome::Stopped);
    EXPECT_EQ(Get(server.Url("/"), nullptr, true, &stop), FetchOutcome::Stopped);
    EXPECT_EQ(server.RequestCount("/"), 0);
}

// The hanging lookup ends only when released. A future that is ready within 20 s therefore shows
// the fetch returned while the lookup was still blocked.
TEST(SlowNameLookup, StopRequestDoesNotWaitForAHangingLookup) {
    StopSignal stop;
    FetchRequest request;
    request.url = std::string("http://") + kHangingName + "/";
    request.stop = &stop;
    auto fetch = std::async(std::launch::async, [&] { return Fetch(request); });
    {
        std::unique_lock lock(lookupMutex);
        // The stop is requested only once the fetch is inside the hanging lookup.
        ASSERT_TRUE(lookupChanged.wait_for(lock, 30s, [] { return lookupEntered; }));
    }
    stop.Request();
    const bool returnedDuringLookup = fetch.wait_for(20s) == std::future_status::ready;
    {
        std::unique_lock lock(lookupMutex);
        // Releasing the lookup and then waiting for lookupLeft lets the blocked lookup return
        // before the test ends, so no thread is left inside it while the program goes on.
        lookupReleased = true;
        lookupChanged.notify_all();
        lookupChanged.wait_for(lock, 30s, [] { return lookupLeft; });
    }
    EXPECT_TRUE(returnedDuringLookup);
    // The stop was requested during the lookup, so Stopped is the outcome even though the name
    // then failed to resolve.
    EXPECT_EQ(fetch.get(), FetchOutcome::Stopped);
}

}  // namespace
}  // namespace orvalis
