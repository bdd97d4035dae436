#include "alerts/mail_encoding.h"

#include <algorithm>
#include <cstdint>

namespace orvalis {
namespace {

// An encoded word may be 75 characters long; "=?UTF-8?B?" and "?=" take 12, and 45 bytes make
// 60 base64 characters.
constexpr std::size_t kEncodedWordBytes = 45;
constexpr std::size_t kQuotedLine = 76;

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group = group << 8 | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            text += k <= count ? kDigits[group >> (18 - 6 * k) & 0x3F] : '=';
        }
    }
    return text;
}

bool HasEightBit(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string HeaderText(std::string_view text) {
    if (!HasEightBit(text)) {
        return std::string(text);
    }
    std::string words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = std::min(start + kEncodedWordBytes, text.size());
        // Back up to the start of a character, so each word decodes on its own.
        while (end > start + 1 && end < text.size() &&
               IsContinuationByte(static_cast<unsigned char>(text[end]))) {
            --end;
        }
        if (!words.empty()) {
            words += ' ';
        }
        words += "=?UTF-8?B?" + Base64(text.substr(start, end - start)) + "?=";
        start = end;
    }
    return words;
}

std::string QuotedPrintable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() + text.size() / 4);
    std::string line;
    // A blank at the end of a line would be lost on the way; encoded it stays.
    const auto keepFinalBlank = [&line] {
        if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            const char blank = line.back();
            line.pop_back();
            line += blank == ' ' ? "=20" : "=09";
        }
    };
    const auto endLine = [&encoded, &line, &keepFinalBlank](bool hard) {
        if (hard) {
            keepFinalBlank();
        }
        encoded += line;
        encoded += hard ? "\r\n" : "=\r\n";
        line.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            endLine(true);
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            continue;
        }
        std::string piece;
        if (c == '=' || c >= 0x80 || (c < 0x20 && c != '\t') || c == 0x7F) {
            piece = {'=', kHex[c >> 4], kHex[c & 0x0F]};
        } else {
            piece = std::string(1, static_cast<char>(c));
        }
        // Room is kept for the "=" of a soft break, and for a final blank becoming "=20".
        if (line.size() + piece.size() > kQuotedLine - 3) {
            endLine(false);
        }
        line += piece;
    }
    keepFinalBlank();
    encoded += line;
    return encoded;
}

}  // namespace orvalis
