#include <cctype>

#include "exchange/site_list_scanners.h"

// The part of YAML a urls.yaml job list is written in: a stream of documents separated by "---",
// each a mapping whose top-level keys start in the first column. Plain, single- and double-quoted
// scalars (over several lines too) and block scalars are read; values of other keys (filters,
// headers) are passed over whatever their shape.

namespace orvalis {
namespace {

// One top-level key of a document, with its value's lines (the first one after the colon).
struct KeyValue {
    std::size_t line = 0;
    std::string_view key;
    std::vector<std::string_view> lines;
};

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Folds a line break of a quoted or plain scalar: a space, or one line feed for each empty line
// between the two parts. `lines` are the scalar's lines; `index` the one just ended.
void Fold(std::string& out, const std::vector<std::string_view>& lines, std::size_t& index) {
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) {
        out.pop_back();
    }
    bool empty = false;
    while (index + 1 < lines.size() && Trim(lines[index + 1]).empty()) {
        out += '\n';
        empty = true;
        ++index;
    }
    if (!empty) {
        out += ' ';
    }
}

// A double- or single-quoted scalar; false when the closing quote is missing.
bool Quoted(const std::vector<std::string_view>& lines, std::string& out) {
    const char quote = lines[0][0];
    for (std::size_t index = 0; index < lines.size(); ++index) {
        std::string_view text = index == 0 ? lines[0].substr(1) : Trim(lines[index]);
        bool joined = false;  // an escaped line break joins the lines without a space
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (quote == '\'' && c == '\'') {
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    out += '\'';
                    ++i;
                    continue;
                }
                return true;
            }
            if (quote == '"' && c == '"') {
                return true;
            }
            if (quote != '"' || c != '\\') {
                out += c;
                continue;
            }
            if (++i == text.size()) {
                joined = true;
                break;
            }
            switch (text[i]) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                case '\t':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case '0':
                    out += '\0';
                    break;
                case 'a':
                    out += '\a';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'e':
                    out += '\x1B';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'v':
                    out += '\v';
                    break;
                case 'N':
                    AppendUtf8(out, 0x85);
                    break;
                case '_':
                    AppendUtf8(out, 0xA0);
                    break;
                case 'L':
                    AppendUtf8(out, 0x2028);
                    break;
                case 'P':
                    AppendUtf8(out, 0x2029);
                    break;
                case 'x':
                case 'u':
                case 'U': {
                    const std::size_t digits = text[i] == 'x' ? 2 : text[i] == 'u' ? 4 : 8;
                    unsigned long code = 0;
                    for (std::size_t k = 0; k < digits; ++k) {
                        const char h = i + 1 + k < text.size() ? text[i + 1 + k] : 'g';
                        if (std::isxdigit(static_cast<unsigned char>(h)) == 0) {
                            return false;
                        }
                        code = code * 16 + static_cast<unsigned long>(
                                               std::isdigit(static_cast<unsigned char>(h))
                                                   ? h - '0'
                                                   : std::tolower(h) - 'a' + 10);
                    }
                    i += digits;
                    AppendUtf8(out, code > 0x10FFFF ? 0xFFFD : code);
                    break;
                }
                default:  // \\, \", \/, \  and unknown escapes stand for the character itself
                    out += text[i];
            }
        }
        if (!joined && index + 1 < lines.size()) {
            Fold(out, lines, index);
        }
    }
    return false;
}

// A block scalar ("|" keeps line breaks, ">" folds them); the indentation of its first line is
// taken off every line.
std::string Block(const std::vector<std::string_view>& lines) {
    const bool literal = Trim(lines[0])[0] == '|';
    std::string out;
    std::size_t indent = std::string_view::npos;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        std::string_view text = lines[index];
        if (indent == std::string_view::npos && !Trim(text).empty()) {
            indent = text.find_first_not_of(' ');
        }
        text = text.substr(std::min(text.size(), indent == std::string_view::npos ? 0 : indent));
        if (!out.empty()) {
            out += literal ? '\n' : ' ';
        }
        out += text;
    }
    return out;
}

// A plain scalar: its lines trimmed and folded, a comment after a blank cut off.
std::string Plain(const std::vector<std::string_view>& lines) {
    std::string out;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        std::string_view text = Trim(lines[index]);
        const std::size_t comment = text.find(" #");
        if (text.starts_with('#')) {
            break;
        }
        out += Trim(text.substr(0, comment));
        if (comment != std::string_view::npos) {
            break;
        }
        if (index + 1 < lines.size()) {
            Fold(out, lines, index);
        }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) {
        out.pop_back();
    }
    return out == "~" || out == "null" ? std::string() : out;
}

// The value of one key; false with `problem` set when it cannot be read.
bool Scalar(KeyValue value, std::string& out, std::string& problem) {
    while (!value.lines.empty() && Trim(value.lines.back()).empty()) {
        value.lines.pop_back();
    }
    if (value.lines.empty()) {
        return true;
    }
    std::string_view first = Trim(value.lines[0]);
    if (first.starts_with("!!str ")) {
        first = Trim(first.substr(6));
    }
    value.lines[0] = first;
    if (first.starts_with('"') || first.starts_with('\'')) {
        if (!Quoted(value.lines, out)) {
            problem = "a quote that is not closed";
            return false;
        }
        return true;
    }
    if (first.starts_with('|') || first.starts_with('>')) {
        out = Block(value.lines);
        return true;
    }
    if (first.starts_with('{') || first.starts_with('[') || first.starts_with('&') ||
        first.starts_with('*') || first.starts_with('!')) {
        problem = "a YAML value of a shape not read here";
        return false;
    }
    out = Plain(value.lines);
    return true;
}

const KeyValue* Find(const std::vector<KeyValue>& keys, std::string_view name) {
    for (const KeyValue& value : keys) {
        if (value.key == name) {
            return &value;
        }
    }
    return nullptr;
}

// Hands one document's job to the sink.
bool Finish(std::vector<KeyValue>& keys, std::size_t start, ScanSink& sink) {
    if (keys.empty()) {
        return true;
    }
    FoundEntry entry;
    entry.line = start;
    if (const KeyValue* name = Find(keys, "name")) {
        std::string ignored;
        Scalar(*name, entry.name, ignored);
    }
    const KeyValue* url = Find(keys, "url");
    if (url == nullptr) {
        url = Find(keys, "navigate");
    }
    if (url != nullptr) {
        entry.line = url->line;
        Scalar(*url, entry.address, entry.problem);
    } else if (const KeyValue* command = Find(keys, "command")) {
        entry.line = command->line;
        Scalar(*command, entry.address, entry.problem);
        entry.problem = "a command job, not a web address";
    } else {
        entry.problem = "a job without url:";
    }
    keys.clear();
    return sink.Add(std::move(entry));
}

bool IsKeyChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

}  // namespace

bool ScanUrlsYaml(std::string_view content, ScanSink& sink) {
    std::vector<KeyValue> keys;
    std::size_t start = 0;  // the first line of the current document
    LineReader lines(content);
    std::string_view text;
    while (lines.Next(text)) {
        const std::size_t line = lines.Number();
        if (text == "---" || text.starts_with("--- ") || text == "..." ||
            text.starts_with("... ")) {
            if (!Finish(keys, start, sink)) {
                return false;
            }
            start = line + 1;
        } else if (text.starts_with('%') || text.starts_with('#') || Trim(text).empty() ||
                   text.starts_with(' ') || text.starts_with('\t')) {
            // A directive, a comment, or a line of the current key's value.
            if (!keys.empty() && !text.starts_with('%') && !text.starts_with('#')) {
                keys.back().lines.push_back(text);
            }
        } else {
            std::size_t colon = 0;
            while (colon < text.size() && IsKeyChar(text[colon])) {
                ++colon;
            }
            const bool isKey = colon > 0 && colon < text.size() && text[colon] == ':' &&
                               (colon + 1 == text.size() || text[colon + 1] == ' ');
            if (keys.empty()) {
                start = line;
            }
            keys.push_back({line, isKey ? text.substr(0, colon) : std::string_view(), {}});
            keys.back().lines.push_back(isKey ? text.substr(colon + 1) : text);
        }
        if (!sink.Reached(lines.Offset())) {
            return false;
        }
    }
    return Finish(keys, start, sink);
}

}  // namespace orvalis
