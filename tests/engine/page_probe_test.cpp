// The probe against local servers: long because every verdict rule has its own table of pages.
#include "engine/page_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http_client.h"
#include "support/http_test_server.h"
#include "support/test_authority.h"
#include "support/tls_test_server.h"

namespace orvalis {
namespace {

using test::HttpResponse;
using test::HttpTestServer;
using namespace std::string_literals;

// Starting from zero words, the result holds only this content's sums.
FingerprintWords FingerprintOf(std::string_view content) {
    FingerprintWords words{};
    UpdateFingerprint(content, words);
    return words;
}

// The fingerprint written out word by word, to check the fast one against.
FingerprintWords SlowFingerprint(std::string_view content) {
    // Word 0 is the byte count. Words 1 to 3 sum each whole 4-byte group, unweighted, with weights
    // cycling 1 to 4, and with weights cycling 1 to 8. All sums wrap modulo 2^32, and the 1 to 3
    // bytes past the last whole group count only in the length.
    FingerprintWords words{static_cast<std::uint32_t>(content.size()), 0, 0, 0};
    for (std::size_t i = 0; i < content.size() / 4; ++i) {
        std::uint32_t x = 0;
        // The loop goes from b = 3 down, so the group's first byte ends up lowest: "abcd" gives
        // 0x64636261.
        for (int b = 3; b >= 0; --b) {
            x = x << 8 | static_cast<unsigned char>(content[4 * i + b]);
        }
        words[1] += x;
        // For "abcdefgh", x0 = 0x64636261 and x1 = 0x68676665. Word 1 is their sum, 0xCCCAC8C6.
        // Word 2 is x0 + 2·x1 = 0x135322F2B, which wraps to 0x35322F2B. Word 3 equals word 2
        // because both weights are still below 5.
        words[2] += static_cast<std::uint32_t>(i % 4 + 1) * x;
        words[3] += static_cast<std::uint32_t>(i % 8 + 1) * x;
    }
    return words;
}

std::string RandomBytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// Non-zero words stand for a stored fingerprint that a failed probe must leave as it is.
const FingerprintWords kStored{1, 2, 3, 4};

// A clock that records the waits asked of it and returns at once.
class FakeClock : public Clock {
   public:
    // Returns false, as an interrupted wait would, when stopDuringSleep is set or the stop signal
    // is already raised.
    bool Sleep(int milliseconds, const StopSignal& stop) override {
        sleeps.push_back(milliseconds);
        return !stopDuringSleep && !stop.IsSet();
    }
    std::time_t Now() override { return 0; }

    std::vector<int> sleeps;
    bool stopDuringSleep = false;  // acts as if a stop request ended every wait
};

class ProbePageTest : public testing::Test {
   protected:
    // Installs the fake clock before every probe so that refresh retries record their wait instead
    // of sleeping.
    ProbeResult Probe(const std::string& path, FingerprintWords& words) {
        context.clock = &clock;
        return ProbePage(server.Url(path), words, false, context);
    }

    HttpTestServer server;
    FakeClock clock;
    ProbeContext context;
};

// With all-zero words the first probe stores the sums and reports Unchanged. A changed body then
// reports Changed and replaces the words.
TEST_F(ProbePageTest, FingerprintsTheBodyAndReportsChanges) {
    server.Serve("/page", HttpResponse::Ok("abcdefgh"));

    FingerprintWords words{};
    EXPECT_EQ(Probe("/page", words), ProbeUnchanged) << "no stored fingerprint yet";
    EXPECT_EQ(words, (FingerprintWords{8, 0xCCCAC8C6, 0x35322F2B, 0x35322F2B}));
    EXPECT_EQ(Probe("/page", words), ProbeUnchanged);

    server.Serve("/page", HttpResponse::Ok("abcdefgi"));
    EXPECT_EQ(Probe("/page", words), ProbeChanged);
    EXPECT_EQ(words, FingerprintOf("abcdefgi"));
}

// The page is 40 bytes with no repeated letter, so its 10 groups all differ. Swapping groups 8
// apart keeps every sum, since i%4 and i%8 give the same weights for i and i+8. Swapping groups 0
// and 4 keeps word 2 but changes word 3, whose weights are 1 and 5. Bytes past the last whole
// group count only in the length.
TEST_F(ProbePageTest, BlindSpotsOfTheFingerprint) {
    // What the four sums cannot see, and what they can.
    std::string page(40, '.');
    for (std::size_t i = 0; i < page.size(); ++i) {
        page[i] = static_cast<char>('A' + i);
    }
    auto swapGroups = [](std::string text, std::size_t a, std::size_t b) {
        for (int k = 0; k < 4; ++k) {
            std::swap(text[4 * a + k], text[4 * b + k]);
        }
        return text;
    };
    // 43 bytes, so "xyz" lies past the last whole group.
    const std::string odd = page + "xyz";
    std::string firstByteChanged = page;
    // Changing a byte inside a group alters every sum.
    firstByteChanged[0] = 'a';

    struct Case {
        const char* what;
        std::string before, after;
        ProbeResult expected;
    };
    const Case cases[] = {
        {"last bytes beyond the last whole word", odd, page + "XYQ", ProbeUnchanged},
        {"last byte only", page + "x", page + "y", ProbeUnchanged},
        {"groups 0 and 8 swapped", page, swapGroups(page, 0, 8), ProbeUnchanged},
        {"groups 1 and 9 swapped", page, swapGroups(page, 1, 9), ProbeUnchanged},
        {"groups 0 and 1 swapped", page, swapGroups(page, 0, 1), ProbeChanged},
        {"groups 0 and 4 swapped", page, swapGroups(page, 0, 4), ProbeChanged},
        {"one byte inside a word", page, firstByteChanged, ProbeChanged},
        {"one byte longer", page, page + "x", ProbeChanged},
    };
    for (const Case& c : cases) {
        FingerprintWords words{};
        server.Serve("/page", HttpResponse::Ok(c.before));
        // Each case starts from zero words, so the first fetch only stores the sums.
        ASSERT_EQ(Probe("/page", words), ProbeUnchanged) << c.what;
        server.Serve("/page", HttpResponse::Ok(c.after));
        EXPECT_EQ(Probe("/page", words), c.expected) << c.what;
        // The words follow the latest body whether or not it counted as a change.
        EXPECT_EQ(words, FingerprintOf(c.after)) << c.what;
    }
}

// Three probes in a row go over a single connection, and "/a" reaches the server twice.
TEST_F(ProbePageTest, ReusesTheConnectionForTheNextFetch) {
    server.Serve("/a", HttpResponse::Ok("first"));
    server.Serve("/b", HttpResponse::Ok("second"));
    FingerprintWords words{};
    Probe("/a", words);
    Probe("/b", words);
    Probe("/a", words);
    EXPECT_EQ(server.RequestCount("/a"), 2);
    EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST_F(ProbePageTest, SendsTheAgentAndNoCacheHeaders) {
    server.Serve("/page", HttpResponse::Ok("x"));
    FingerprintWords words{};
    Probe("/page", words);

    const std::string request = server.LastRequest("/page");
    EXPECT_NE(request.find("User-Agent: OrvalisPro\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("Pragma: no-cache\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("Cache-Control: no-cache\r\n"), std::string::npos) << request;
}

// Each body fails: an empty body, a "404 not found" title, the title followed by a refresh tag,
// and the title split across 5-byte chunks so it crosses chunk boundaries.
TEST_F(ProbePageTest, FailuresLeaveTheWordsAlone) {
    server.Serve("/empty", HttpResponse::Ok(""));
    server.Serve("/title", HttpResponse::Ok("<html><TITLE>404 Not Found</TITLE></html>"));
    server.Serve("/title-200-with-refresh",
                 HttpResponse::Ok("<title>404 not found</title>"
                                  "<meta http-equiv=\"refresh\" content=\"0.1; url=/\">"));
    server.Serve("/chunked-title", [] {
        HttpResponse response = HttpResponse::Ok("..<title>404 NOT found</title>..");
        response.chunked = true;
        response.pieceSize = 5;
        return response;
    }());

    for (const char* path : {"/empty", "/title", "/title-200-with-refresh", "/chunked-title"}) {
        FingerprintWords words = kStored;
        EXPECT_EQ(Probe(path, words), ProbeFailed) << path;
        EXPECT_EQ(words, kStored) << path;
    }
    // No wait was recorded, so no refresh retry followed a page whose title had already failed it.
    EXPECT_TRUE(clock.sleeps.empty()) << "the 404 title wins over the refresh tag";
}

TEST_F(ProbePageTest, AnErrorStatusFailsWhateverTheBodySays) {
    // The server's status decides first; the body's title decides only for a page it calls fine.
    const std::string body = "<title>404  not found</title> gone";
    server.Serve("/missing", HttpResponse::Status(404, body));
    server.Serve("/broken", HttpResponse::Status(500, body));
    server.Serve("/forbidden", HttpResponse::Status(403, ""));
    server.Serve("/fine", HttpResponse::Ok(body));
    server.Serve("/title", HttpResponse::Ok("<Title>404 Not Found</Title>"));
    server.Serve("/empty", HttpResponse::Ok(""));
    // Each failure writes its reason, through context.failure, as this exact text.
    const std::pair<const char*, const char*> failures[] = {
        {"/missing", "HTTP 404 Not Found"},   {"/broken", "HTTP 500 Internal Server Error"},
        {"/forbidden", "HTTP 403 Forbidden"}, {"/title", "the page's title says 404"},
        {"/empty", "the page is empty"},
    };
    std::string failure;
    context.failure = &failure;
    for (auto [path, reason] : failures) {
        FingerprintWords words = kStored;
        // The reason is cleared first so that a reason left from the previous path cannot pass.
        failure.clear();
        EXPECT_EQ(Probe(path, words), ProbeFailed) << path;
        EXPECT_EQ(words, kStored) << path;
        EXPECT_EQ(failure, reason) << path;
    }
    // The same body with a doubled space, served with status 200, does not match the title rule
    // and is fingerprinted normally.
    FingerprintWords words{};
    EXPECT_EQ(Probe("/fine", words), ProbeUnchanged);
    EXPECT_EQ(words, FingerprintOf(body));
}

TEST_F(ProbePageTest, ZeroBytesCountAsSpaces) {
    server.Serve("/nul", HttpResponse::Ok("a\0bc"s));
    FingerprintWords words{};
    EXPECT_EQ(Probe("/nul", words), ProbeUnchanged);
    EXPECT_EQ(words, FingerprintOf("a bc"));
}

// Index 5 is the space after "<meta". The zero byte reads as a space, so the tag still triggers
// the retry fetch, and the server sees two requests.
TEST_F(ProbePageTest, ZeroByteInsideTheRefreshTagStillMatches) {
    std::string tag = "<meta http-equiv=\"refresh\" content=\"0.1; url=/\">";
    tag[5] = '\0';
    server.Serve("/refresh", HttpResponse::Ok(tag));
    FingerprintWords words = kStored;
    EXPECT_EQ(Probe("/refresh", words), ProbeUnchanged);
    EXPECT_EQ(server.RequestCount("/refresh"), 2);
}

// One 2000 ms wait comes between the two fetches. When the second fetch shows the tag again, the
// probe ends Unchanged without touching the stored words.
TEST_F(ProbePageTest, RefreshTagOnBothFetchesWaitsOnceAndKeepsTheWords) {
    server.Serve("/refresh",
                 HttpResponse::Ok("<META HTTP-EQUIV=\"Refresh\" CONTENT=\"0.1; URL=/\">"));
    FingerprintWords words = kStored;
    EXPECT_EQ(Probe("/refresh", words), ProbeUnchanged);
    EXPECT_EQ(words, kStored);
    EXPECT_EQ(clock.sleeps, std::vector<int>{2000});
    EXPECT_EQ(server.RequestCount("/refresh"), 2);
}

// ServeSequence answers each request with the next response in turn. The verdict comes from the
// second fetch: a real page changes the words, and an empty one fails. Each probe waits once.
TEST_F(ProbePageTest, RefreshTagOnlyOnTheFirstFetchGivesTheSecondFetchsResult) {
    const std::string refresh = "<meta http-equiv=\"refresh\" content=\"0.1; url=/\">";
    server.ServeSequence("/a", {HttpResponse::Ok(refresh), HttpResponse::Ok("real page")});
    server.ServeSequence("/b", {HttpResponse::Ok(refresh), HttpResponse::Ok("")});

    FingerprintWords words = kStored;
    EXPECT_EQ(Probe("/a", words), ProbeChanged);
    EXPECT_EQ(words, FingerprintOf("real page"));

    words = kStored;
    EXPECT_EQ(Probe("/b", words), ProbeFailed);
    EXPECT_EQ(words, kStored);
    EXPECT_EQ(clock.sleeps, (std::vector<int>{2000, 2000}));
}

TEST_F(ProbePageTest, UnreachableAddressesFail) {
    HttpTestServer closed;
    const std::string refused = closed.Url("/");
    closed.Stop();

    server.Serve("/loop", HttpResponse::Redirect("/loop"));
    for (const std::string& address : {refused, server.Url("/loop"), "http://"s, ""s}) {
        FingerprintWords words = kStored;
        EXPECT_EQ(ProbePage(address, words), ProbeFailed) << address;
        EXPECT_EQ(words, kStored) << address;
    }
}

// The 301 is followed, and the words come from the target's body.
TEST_F(ProbePageTest, FollowsRedirects) {
    server.Serve("/old", HttpResponse::Redirect("/new", 301));
    server.Serve("/new", HttpResponse::Ok("moved here"));
    FingerprintWords words{};
    EXPECT_EQ(Probe("/old", words), ProbeUnchanged);
    EXPECT_EQ(words, FingerprintOf("moved here"));
}

// Beside its verdict a probe hands out what its fetch measured: of the page it judged, so after a
// refresh retry of the second fetch, and of a failed page as far as it got.
TEST_F(ProbePageTest, HandsOutWhatTheFetchMeasured) {
    // The test server's certificate is issued by a test authority, and SSL_CERT_FILE points the
    // client at that authority so the certificate can be verified. The reported expiry must equal
    // the issued notAfter.
    test::TestAuthority authority;
    const test::TestAuthority::Issued issued =
        authority.Issue("soon", "IP:127.0.0.1", -3600, 3 * 24 * 3600);
    test::TlsTestServer tls(issued);
    setenv("SSL_CERT_FILE", authority.CertificateFile().c_str(), 1);
    HttpTestServer closed;
    const std::string refused = closed.Url("/");
    closed.Stop();
    server.Serve("/old", HttpResponse::Redirect("/new", 301));
    server.Serve("/new", HttpResponse::Ok("moved here"));
    server.Serve("/broken", HttpResponse::Status(500, "oops"));
    server.ServeSequence("/refresh",
                         {HttpResponse::Ok("<meta http-equiv=\"refresh\" content=\"0.1; url=/\">"),
                          HttpResponse::Ok("real page")});

    struct Case {
        std::string address;
        ProbeResult verdict;
        int status;
        std::string finalAddress;
        std::uint64_t bytes;
        std::optional<std::time_t> expiry;
    };
    // Byte counts are those of the judged body: 10 for "moved here" after the redirect, 4 for
    // "oops" and 9 for "real page" after the refresh retry. A refused connection reports status 0,
    // no address and 0 bytes.
    const Case cases[] = {
        {server.Url("/old"), ProbeUnchanged, 200, server.Url("/new"), 10, std::nullopt},
        {server.Url("/broken"), ProbeFailed, 500, server.Url("/broken"), 4, std::nullopt},
        {server.Url("/refresh"), ProbeUnchanged, 200, server.Url("/refresh"), 9, std::nullopt},
        {tls.Url(), ProbeUnchanged, 200, tls.Url(), 6, issued.notAfter},
        {refused, ProbeFailed, 0, "", 0, std::nullopt},
    };
    context.clock = &clock;
    for (const Case& c : cases) {
        FingerprintWords words{};
        ProbeMeasures measures;
        measures.httpStatus = -1;  // whatever was there before is replaced
        context.measures = &measures;
        EXPECT_EQ(ProbePage(c.address, words, false, context), c.verdict) << c.address;
        EXPECT_EQ(measures.httpStatus, c.status) << c.address;
        EXPECT_EQ(measures.finalAddress, c.finalAddress) << c.address;
        EXPECT_EQ(measures.bytes, c.bytes) << c.address;
        EXPECT_EQ(measures.certificateExpiry, c.expiry) << c.address;
        // This must hold even for the refused address.
        EXPECT_LE(measures.firstByteTime, measures.totalTime) << c.address;
    }
    // Removed so that later tests do not use the test authority.
    unsetenv("SSL_CERT_FILE");
}

// The server closes after the first 8 bytes of the body, in the plain form and in 3-byte chunks.
// Both probes fingerprint "abcdefgh" and report Unchanged.
TEST_F(ProbePageTest, BodyCutShortIsJudgedByWhatArrived) {
    HttpResponse cut = HttpResponse::Ok("abcdefgh-and-more");
    cut.closeAfter = 8;
    server.Serve("/cut", cut);
    HttpResponse chunkedCut = cut;
    chunkedCut.chunked = true;
    chunkedCut.pieceSize = 3;
    server.Serve("/chunked-cut", chunkedCut);

    for (const char* path : {"/cut", "/chunked-cut"}) {
        FingerprintWords words{};
        EXPECT_EQ(Probe(path, words), ProbeUnchanged) << path;
        EXPECT_EQ(words, FingerprintOf("abcdefgh")) << path;
    }
}

TEST_F(ProbePageTest, TimedOutFetchFailsEvenWithPartOfTheBody) {
    HttpLimits shortLimits;
    shortLimits.stallTime = std::chrono::seconds(1);
    // The shorter stall time applies to every HTTP fetch until it is restored at the end of the
    // test.
    SetHttpLimits(shortLimits);
    HttpResponse silent;
    silent.neverAnswer = true;
    server.Serve("/silent", silent);
    HttpResponse stalling = HttpResponse::Ok("abcdefgh and then nothing");
    stalling.stallAfter = 8;
    server.Serve("/stalling", stalling);

    // A fetch that never answers fails. So does one that stalls after 8 bytes, even though those 8
    // bytes arrived.
    for (const char* path : {"/silent", "/stalling"}) {
        FingerprintWords words = kStored;
        EXPECT_EQ(Probe(path, words), ProbeFailed) << path;
        EXPECT_EQ(words, kStored) << path;
    }
    // Restores the default limits so that later tests are unaffected.
    SetHttpLimits(HttpLimits{});
}

TEST_F(ProbePageTest, StopRequestEndsASlowBodyAndKeepsTheWords) {
    HttpResponse slow = HttpResponse::Ok("slow body");
    slow.stallAfter = 4;
    server.Serve("/slow", slow);
    StopSignal stop;
    context.stop = &stop;

    FingerprintWords words = kStored;
    auto probe = std::async(std::launch::async, [&] { return Probe("/slow", words); });
    // Polls until the request has reached the server, so the stop lands while the body is stalled.
    while (server.RequestCount("/slow") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop.Request();
    EXPECT_EQ(probe.get(), ProbeFailed);
    EXPECT_EQ(words, kStored);
}

// Sleep reports an interrupted wait, so the probe fails before the second fetch, and the server
// sees only one request.
TEST_F(ProbePageTest, StopDuringTheRefreshWaitFails) {
    server.Serve("/refresh",
                 HttpResponse::Ok("<meta http-equiv=\"refresh\" content=\"0.1; url=/\">"));
    clock.stopDuringSleep = true;
    FingerprintWords words = kStored;
    EXPECT_EQ(Probe("/refresh", words), ProbeFailed);
    EXPECT_EQ(words, kStored);
    EXPECT_EQ(server.RequestCount("/refresh"), 1);
}

TEST(UpdateFingerprint, WorkedValues) {
    EXPECT_EQ(FingerprintOf(""), (FingerprintWords{0, 0, 0, 0}));
    // Three bytes make no whole group, so only the length is non-zero.
    EXPECT_EQ(FingerprintOf("abc"), (FingerprintWords{3, 0, 0, 0}));
    EXPECT_EQ(FingerprintOf("abcd"), (FingerprintWords{4, 0x64636261, 0x64636261, 0x64636261}));
    EXPECT_EQ(FingerprintOf("abcdefgh"), (FingerprintWords{8, 0xCCCAC8C6, 0x35322F2B, 0x35322F2B}));
}

// Start offsets 0 to 7 cover every alignment of the data. Sizes step by 13, so every remainder
// modulo 4 and modulo 8 occurs.
TEST(UpdateFingerprint, MatchesTheWordByWordSumsAtEveryLengthAndOffset) {
    std::mt19937 random(7);
    const std::string bytes = RandomBytes(random, 700);
    for (std::size_t start = 0; start < 8; ++start) {
        for (std::size_t size = 0; start + size <= bytes.size(); size += 13) {
            const std::string_view content(bytes.data() + start, size);
            ASSERT_EQ(FingerprintOf(content), SlowFingerprint(content)) << start << " " << size;
        }
    }
}

TEST(UpdateFingerprint, ResultComparesWithTheStoredWords) {
    FingerprintWords words{};
    EXPECT_EQ(UpdateFingerprint("abcd", words), ProbeUnchanged) << "nothing stored yet";
    EXPECT_EQ(words, FingerprintOf("abcd"));
    EXPECT_EQ(UpdateFingerprint("abcd", words), ProbeUnchanged);
    EXPECT_EQ(UpdateFingerprint("abce", words), ProbeChanged);
    EXPECT_EQ(words, FingerprintOf("abce"));

    words = {0, 0, 0, 1};  // one non-zero word is a stored fingerprint
    // The empty content sets all four words to zero, which differ from the stored ones.
    EXPECT_EQ(UpdateFingerprint("", words), ProbeChanged);
}

// A status of 500 still counts as reachable. An endless body must not block, since the answer
// alone decides. A bare host:port is requested at "/".
TEST(IsReachable, AnyAnswerCountsWithoutReadingTheBody) {
    HttpTestServer server;
    server.Serve("/", HttpResponse::Status(500, "server error"));
    HttpResponse endless;
    endless.endless = true;
    server.Serve("/stream/", endless);

    EXPECT_TRUE(IsReachable(server.HostPort())) << "bare host";
    EXPECT_TRUE(IsReachable(server.Url("/stream")));
    EXPECT_EQ(server.RequestCount("/"), 1);
    EXPECT_EQ(server.RequestCount("/stream/"), 1);
    const std::string request = server.LastRequest("/");
    // IsReachable sends its own User-Agent line, different from the probe's.
    EXPECT_NE(request.find("User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; "
                           "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1) ; .NET CLR "
                           "1.1.4322; .NET CLR 2.0.50727)\r\n"),
              std::string::npos)
        << request;
    EXPECT_NE(request.find("Pragma: no-cache\r\n"), std::string::npos) << request;
}

TEST(IsReachable, NothingThereIsFalse) {
    HttpTestServer closed;
    const std::string refused = closed.HostPort();
    closed.Stop();
    // Both a refused port and an empty address give false.
    EXPECT_FALSE(IsReachable(refused));
    EXPECT_FALSE(IsReachable(""));

    StopSignal stop;
    stop.Request();
    HttpTestServer server;
    // A stop already requested makes the check return false even though the server is up.
    EXPECT_FALSE(IsReachable(server.HostPort(), {&stop, nullptr}));
}

}  // namespace
}  // namespace orvalis
