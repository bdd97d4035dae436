#include <cctype>

#include "exchange/site_list_scanners.h"

// A tolerant reader of the Netscape bookmark file: <DT><A HREF="...">title</A> entries inside
// nested <DL> lists, each list named by the <H3> before it. Unclosed tags, any letter case and
// attributes in any quoting are taken as browsers write and read them; everything else is passed
// over, and large attributes (icons) are skipped without being copied.

namespace orvalis {
namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// True when the tag at `at` is `tag` (lower case, e.g. "</a") in any letter case.
bool TagAt(std::string_view text, std::size_t at, std::string_view tag) {
    if (at + tag.size() > text.size()) {
        return false;
    }
    for (std::size_t k = 0; k < tag.size(); ++k) {
        if (Lower(text[at + k]) != tag[k]) {
            return false;
        }
    }
    return true;
}

// One start or end tag: its name in lower case and the HREF attribute's raw value.
struct Tag {
    std::string name;
    std::string_view href;
    std::size_t end = 0;  // the position after the closing '>'
};

Tag ReadTag(std::string_view text, std::size_t at) {
    Tag tag;
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '/') {
        tag.name += '/';
        ++i;
    }
    while (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i])) != 0) {
        tag.name += Lower(text[i++]);
    }
    while (i < text.size() && text[i] != '>') {
        if (std::isspace(static_cast<unsigned char>(text[i])) != 0 || text[i] == '/') {
            ++i;
            continue;
        }
        const std::size_t nameStart = i;
        while (i < text.size() && text[i] != '=' && text[i] != '>' &&
               std::isspace(static_cast<unsigned char>(text[i])) == 0) {
            ++i;
        }
        const std::string_view name = text.substr(nameStart, i - nameStart);
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
            ++i;
        }
        if (i >= text.size() || text[i] != '=') {
            continue;
        }
        ++i;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
            ++i;
        }
        std::size_t valueStart = i;
        std::size_t valueEnd = 0;
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
            valueStart = i + 1;
            valueEnd = std::min(text.find(text[i], valueStart), text.size());
            i = std::min(valueEnd + 1, text.size());
        } else {
            while (i < text.size() && text[i] != '>' &&
                   std::isspace(static_cast<unsigned char>(text[i])) == 0) {
                ++i;
            }
            valueEnd = i;
        }
        if (name.size() == 4 && TagAt(name, 0, "href")) {
            tag.href = text.substr(valueStart, valueEnd - valueStart);
        }
    }
    tag.end = std::min(i + 1, text.size());
    return tag;
}

// The text up to the end tag `close` (e.g. "</a"), tags inside it dropped and entities decoded;
// moves `position` past it. A missing end tag ends the text at the next entry or list, so one
// broken entry does not swallow the rest of the file.
std::string ElementText(std::string_view text, std::string_view close, std::size_t& position) {
    std::size_t end = position;
    while ((end = text.find('<', end)) != std::string_view::npos && !TagAt(text, end, close) &&
           !TagAt(text, end, "<dt") && !TagAt(text, end, "<dl") && !TagAt(text, end, "</dl")) {
        ++end;
    }
    if (end == std::string_view::npos) {
        end = text.size();
    }
    std::string plain;
    bool inTag = false;
    for (const char c : text.substr(position, end - position)) {
        if (c == '<' || c == '>') {
            inTag = c == '<';
        } else if (!inTag) {
            plain += c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
        }
    }
    position = end;
    std::string decoded = DecodeHtmlEntities(plain);
    const std::size_t first = decoded.find_first_not_of(' ');
    return first == std::string::npos
               ? std::string()
               : decoded.substr(first, decoded.find_last_not_of(' ') - first + 1);
}

}  // namespace

void AppendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string DecodeHtmlEntities(std::string_view text) {
    static constexpr std::pair<std::string_view, unsigned long> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0},
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t semicolon = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
        if (semicolon == std::string_view::npos || semicolon - i > 10) {
            out += text[i];
            continue;
        }
        const std::string_view name = text.substr(i + 1, semicolon - i - 1);
        unsigned long code = 0;
        bool known = false;
        if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            known = !digits.empty();
            for (const char c : digits) {
                const bool digit = hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                       : std::isdigit(static_cast<unsigned char>(c)) != 0;
                known = known && digit;
                if (digit) {
                    const unsigned long value =
                        std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : Lower(c) - 'a' + 10;
                    code = std::min(code * (hex ? 16 : 10) + value, 0x110000UL);
                }
            }
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                code = 0xFFFD;
            }
        } else {
            for (const auto& [entity, value] : kNamed) {
                if (name == entity) {
                    code = value;
                    known = true;
                }
            }
        }
        if (!known) {
            out += text[i];
            continue;
        }
        AppendUtf8(out, code);
        i = semicolon;
    }
    return out;
}

bool ScanBookmarkHtml(std::string_view content, ScanSink& sink) {
    std::vector<std::string> folders;  // the names of the open lists, outermost first
    std::string nextFolder;            // the name of the list the next <DL> opens
    std::size_t position = 0;
    std::size_t line = 1;
    std::size_t counted = 0;  // `line` counts the line breaks before this position
    while ((position = content.find('<', position)) != std::string_view::npos) {
        if (content.compare(position, 4, "<!--") == 0) {
            const std::size_t end = content.find("-->", position + 4);
            position = end == std::string_view::npos ? content.size() : end + 3;
            continue;
        }
        const std::size_t start = position;
        Tag tag = ReadTag(content, position);
        position = tag.end;
        if (tag.name == "dl") {
            folders.push_back(std::move(nextFolder));
            nextFolder.clear();
        } else if (tag.name == "/dl") {
            if (!folders.empty()) {
                folders.pop_back();
            }
        } else if (tag.name == "h3") {
            nextFolder = ElementText(content, "</h3", position);
        } else if (tag.name == "a" && tag.href.data() != nullptr) {
            for (; counted < start; ++counted) {
                line += content[counted] == '\n' ? 1 : 0;
            }
            FoundEntry entry;
            entry.line = line;
            entry.address = DecodeHtmlEntities(tag.href);
            entry.name = ElementText(content, "</a", position);
            for (const std::string& folder : folders) {
                if (!folder.empty()) {
                    entry.folder += (entry.folder.empty() ? "" : " / ") + folder;
                }
            }
            if (!sink.Add(std::move(entry))) {
                return false;
            }
        }
        if (!sink.Reached(position)) {
            return false;
        }
    }
    return true;
}

}  // namespace orvalis
