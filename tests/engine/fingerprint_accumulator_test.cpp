/*
 * Checks that FingerprintAccumulator, fed a body in any number of pieces, ends with the same words
 * as UpdateFingerprint over the whole body with zero bytes read as spaces. It also checks that the
 * accumulator sees a "404 not found" title and a refresh tag with content "0.1" in any letter
 * case. A tag may span the boundary between pieces. FingerprintOf gives the reference words and
 * Accumulate does the cutting.
 */
#include "engine/fingerprint_accumulator.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/page_probe.h"

namespace orvalis {
namespace {

using namespace std::string_literals;

// Starting from all-zero words, UpdateFingerprint leaves just this content's sums.
FingerprintWords FingerprintOf(std::string_view content) {
    FingerprintWords words{};
    UpdateFingerprint(content, words);
    return words;
}

// Keeps the low 8 bits of each draw, so zero bytes occur and exercise the zero-as-space rule.
std::string RandomBytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// Feeds `body` to an accumulator in the pieces that `cuts` (ascending offsets) mark.
FingerprintAccumulator Accumulate(std::string_view body, const std::vector<std::size_t>& cuts) {
    FingerprintAccumulator accumulator;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // Equal cuts give an empty piece, so Add must accept empty input without changing its
        // state.
        accumulator.Add(body.substr(from, cut - from));
        from = cut;
    }
    // With no cuts, the whole body goes in as one piece.
    accumulator.Add(body.substr(from));
    return accumulator;
}

// The zero byte becomes a space in the sums but still counts toward the length of 4.
TEST(FingerprintAccumulator, CountsZeroBytesAsSpaces) {
    const FingerprintAccumulator accumulator = Accumulate("a\0bc"s, {});
    EXPECT_EQ(accumulator.Words(), FingerprintOf("a bc"));
    EXPECT_EQ(accumulator.Length(), 4u);
}

// The title must match exactly apart from case. A doubled space or a cut-off closing tag fails. A
// zero byte right after "<title>" reads as a space and breaks the match. In the refresh tag, a
// zero byte in place of the space between attributes still matches. Content "0" is not a refresh.
// A stray "<" before the title does not hide it.
TEST(FingerprintAccumulator, FindsTheTagsInAnyLetterCase) {
    struct Case {
        std::string body;
        bool title, refresh;
    };
    const Case cases[] = {
        {"<html><TITLE>404 Not Found</TITLE>", true, false},
        {"<title>404 not found</title>", true, false},
        {"<title>404  not found</title>", false, false},
        {"<title>404 Not Found</titl", false, false},
        {"<title>\0"
         "404 not found</title>"s,
         false, false},
        {"<META HTTP-EQUIV=\"REFRESH\" CONTENT=\"0.1; URL=/\">", false, true},
        {"<meta http-equiv=\"refresh\"\0content=\"0.1; url=/\">"s, false, true},
        {"<meta http-equiv=\"refresh\" content=\"0; url=/\">", false, false},
        {"<<title>404 not found</title><meta http-equiv=\"refresh\" content=\"0.1; url=/\">", true,
         true},
        {"", false, false},
    };
    for (const Case& c : cases) {
        const FingerprintAccumulator accumulator = Accumulate(c.body, {});
        EXPECT_EQ(accumulator.HasNotFoundTitle(), c.title) << c.body;
        EXPECT_EQ(accumulator.HasRefreshTag(), c.refresh) << c.body;
    }
}

// The body mixes letter cases and zero bytes so that every boundary can fall inside a tag or next
// to a zero.
TEST(FingerprintAccumulator, SameResultForEveryWayOfCuttingTheBody) {
    const std::string body =
        "x\0<TiTlE>404 nOt FoUnD</tItLe>ab\0<meta http-equiv=\"refresh\" "
        "content=\"0.1; url=/\">tail!"s;
    std::string expectedContent = body;
    for (char& c : expectedContent) {
        c = c == '\0' ? ' ' : c;
    }
    const FingerprintWords expected = FingerprintOf(expectedContent);

    // Every single cut and every pair of cuts.
    for (std::size_t first = 0; first <= body.size(); ++first) {
        // When second equals first, the middle piece is empty. Cuts at 0 or at the body's size
        // give an empty first or last piece.
        for (std::size_t second = first; second <= body.size(); ++second) {
            const FingerprintAccumulator accumulator = Accumulate(body, {first, second});
            ASSERT_EQ(accumulator.Words(), expected) << first << " " << second;
            ASSERT_TRUE(accumulator.HasNotFoundTitle()) << first << " " << second;
            ASSERT_TRUE(accumulator.HasRefreshTag()) << first << " " << second;
        }
    }
    // One byte at a time.
    std::vector<std::size_t> everyByte;
    // Cuts at 1 to size-1 give pieces of exactly one byte.
    for (std::size_t i = 1; i < body.size(); ++i) {
        everyByte.push_back(i);
    }
    const FingerprintAccumulator bytewise = Accumulate(body, everyByte);
    EXPECT_EQ(bytewise.Words(), expected);
    EXPECT_TRUE(bytewise.HasNotFoundTitle());
    EXPECT_TRUE(bytewise.HasRefreshTag());
}

TEST(FingerprintAccumulator, RandomCutsOfLargeBodiesAgreeWithTheWholeBody) {
    std::mt19937 random(2026);
    for (int round = 0; round < 40; ++round) {
        // The size is at least 1, so the modulo on the next lines never divides by zero.
        std::string body = RandomBytes(random, 1 + random() % 50000);
        const std::string tag = round % 2 == 0
                                    ? "<TITLE>404 NOT FOUND</TITLE>"
                                    : "<meta http-equiv=\"refresh\" content=\"0.1; url=/\">";
        const std::size_t at = random() % body.size();
        // The whole tag is written at `at`, replacing at most the bytes left there, so the body
        // grows when `at` lies near the end.
        body.replace(at, std::min(tag.size(), body.size() - at), tag);
        const bool tagFits = at + tag.size() <= body.size();

        std::string content = body;
        for (char& c : content) {
            c = c == '\0' ? ' ' : c;
        }
        FingerprintAccumulator whole;
        whole.Add(body);

        std::vector<std::size_t> cuts;
        // The first cut is always 0, and the steps run from 1 to 9000 bytes, so some bodies get a
        // single piece after an empty one.
        for (std::size_t cut = 0; cut < body.size(); cut += 1 + random() % 9000) {
            cuts.push_back(cut);
        }
        const FingerprintAccumulator pieces = Accumulate(body, cuts);
        // The pieces must match both the zero-to-space reference and a single Add of the whole
        // body.
        ASSERT_EQ(pieces.Words(), FingerprintOf(content)) << round;
        ASSERT_EQ(pieces.Words(), whole.Words()) << round;
        ASSERT_EQ(pieces.HasNotFoundTitle(), whole.HasNotFoundTitle()) << round;
        ASSERT_EQ(pieces.HasRefreshTag(), whole.HasRefreshTag()) << round;
        if (tagFits) {
            // Random bytes around the planted tag must not hide it.
            ASSERT_TRUE(round % 2 == 0 ? pieces.HasNotFoundTitle() : pieces.HasRefreshTag())
                << round;
        }
    }
}

}  // namespace
}  // namespace orvalis
