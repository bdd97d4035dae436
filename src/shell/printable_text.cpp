/*
 * Escapes control bytes and cuts long text for printing on a terminal.
 */
#include "shell/printable_text.h"

namespace orvalis {

std::string PrintableText(const std::string& text, std::size_t limit) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cut is tested before each byte, so text of exactly limit bytes gets no dots; "ab", a
        // line feed, "cd" with limit 3 comes out as ab\x0a...
        if (i == limit) {
            return out + "...";
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xf];
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace orvalis
