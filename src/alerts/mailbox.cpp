/*
 * Reads mail addresses as users type them and writes them back for message headers. ReadMailbox
 * splits an entry with SplitMailboxEntry, then requires IsMailAddress to accept the address and
 * ReadDisplayName to accept the name. HeaderMailbox turns a Mailbox into header text, leaving the
 * name plain, quoting it or encoding it depending on its characters.
 */
#include "alerts/mailbox.h"

#include <algorithm>
#include <cctype>

#include "alerts/mail_encoding.h"

namespace orvalis {
namespace {

constexpr std::string_view kBlanks = " \t";
// RFC 5321 section 4.5.3.1: 64 characters before the "@", 254 for the whole path's address.
constexpr std::size_t kLongestLocalPart = 64;
constexpr std::size_t kLongestAddress = 254;

// Strips only blanks and tabs; text made only of blanks gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The characters of an atom (RFC 5322 section 3.2.3).
bool IsAtomChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Checks for a dot-atom: "a.b" passes, while ".a", "a." and "a..b" fail. A quoted local part is
// never accepted.
bool IsDotAtom(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.' ||
        text.find("..") != std::string_view::npos) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || IsAtomChar(c); });
}

// Each label must have 1 to 63 letters, digits or hyphens and may not start or end with a hyphen.
// "mail.example.com" passes, while "" and "example.com." fail on an empty label.
bool IsHostName(std::string_view text) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find('.', start), text.size());
        const std::string_view label = text.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
            })) {
            return false;
        }
        if (end == text.size()) {
            return true;
        }
        start = end + 1;
    }
}

bool IsAddressLiteral(std::string_view text) {
    if (text.size() < 3 || text.front() != '[' || text.back() != ']') {
        return false;
    }
    const std::string_view inside = text.substr(1, text.size() - 2);
    return std::all_of(inside.begin(), inside.end(), [](char c) {
        return c > ' ' && c < 0x7F && c != '[' && c != ']' && c != '\\';
    });
}

// A name that can stand in a header as it is: atoms separated by single blanks.
bool IsPlainPhrase(std::string_view name) {
    // "Jane Doe" passes. "J. Doe" fails because "." is not an atom character, and "Jane  Doe"
    // fails because blanks must be single.
    if (name.empty() || name.front() == ' ' || name.back() == ' ' ||
        name.find("  ") != std::string_view::npos) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) { return c == ' ' || IsAtomChar(c); });
}

// A quote or backslash gets a backslash before it, and the whole name is wrapped in quotes.
std::string Quoted(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace

// Without "<", the whole entry, blanks included, is the address and the name is empty. A lone ">"
// fails.
bool SplitMailboxEntry(std::string_view entry, std::string& name, std::string& address) {
    const std::size_t open = entry.find('<');
    if (open == std::string_view::npos) {
        if (entry.find('>') != std::string_view::npos) {
            return false;
        }
        name.clear();
        address = entry;
        return true;
    }
    const std::size_t close = entry.find('>');
    // Fails when ">" is missing or comes before "<", when a second "<" or ">" appears, or when
    // anything but blanks follows ">".
    if (close == std::string_view::npos || close < open ||
        entry.find('<', open + 1) != std::string_view::npos ||
        entry.find('>', close + 1) != std::string_view::npos ||
        !Trimmed(entry.substr(close + 1)).empty()) {
        return false;
    }
    name = entry.substr(0, open);
    address = entry.substr(open + 1, close - open - 1);
    return true;
}

std::optional<std::string> ReadDisplayName(std::string_view typed) {
    const std::string_view name = Trimmed(typed);
    // A line break or other control character has no place in a name shown in a header.
    if (std::any_of(name.begin(), name.end(), [](char c) {
            return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
        })) {
        return std::nullopt;
    }
    // An unquoted name comes back trimmed and otherwise as typed. A quoted name must end with its
    // closing quote, and only a backslash can escape a quote inside it.
    if (name.empty() || name.front() != '"') {
        return std::string(name);
    }
    std::string unquoted;
    for (std::size_t i = 1; i < name.size(); ++i) {
        // A backslash makes the next character literal, so "Doe, Jane" typed with its quotes gives
        // Doe, Jane.
        if (name[i] == '\\' && i + 1 < name.size()) {
            unquoted += name[++i];
        } else if (name[i] == '"') {
            if (i + 1 != name.size()) {
                return std::nullopt;
            }
            return unquoted;
        } else {
            unquoted += name[i];
        }
    }
    // A name with no closing quote is rejected.
    return std::nullopt;
}

bool IsMailAddress(std::string_view typed) {
    const std::string_view address = Trimmed(typed);
    // The last "@" splits the address, and the length limits apply to the trimmed text.
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos || address.size() > kLongestAddress) {
        return false;
    }
    const std::string_view local = address.substr(0, at);
    const std::string_view domain = address.substr(at + 1);
    return local.size() <= kLongestLocalPart && IsDotAtom(local) &&
           (IsHostName(domain) || IsAddressLiteral(domain));
}

std::optional<Mailbox> ReadMailbox(std::string_view typed) {
    std::string name;
    std::string address;
    if (!SplitMailboxEntry(typed, name, address) || !IsMailAddress(address)) {
        return std::nullopt;
    }
    std::optional<std::string> shown = ReadDisplayName(name);
    if (!shown) {
        return std::nullopt;
    }
    return Mailbox{std::move(*shown), std::string(Trimmed(address))};
}

std::string HeaderMailbox(const Mailbox& mailbox) {
    // A line break in the name would end the header field early.
    std::string name = mailbox.name;
    std::erase_if(name, [](char c) { return c == '\r' || c == '\n'; });
    if (name.empty()) {
        return mailbox.address;
    }
    std::string phrase;
    // A non-ASCII name becomes encoded words, and a name of single-blank-separated atoms stays as
    // it is. Any other name, for example "Doe, Jane", is quoted.
    if (HasEightBit(name)) {
        phrase = HeaderText(name);
    } else if (IsPlainPhrase(name)) {
        phrase = name;
    } else {
        phrase = Quoted(name);
    }
    return phrase + " <" + mailbox.address + ">";
}

std::string UnusableMailboxText(std::string_view role, std::string_view typed) {
    std::string shown(typed);
    // The echoed text loses its line breaks, so the quoted value stays on one line.
    std::erase_if(shown, [](char c) { return c == '\r' || c == '\n'; });
    return "The " + std::string(role) + " \"" + shown +
           "\" is not a mail address this program can use.\n\nWrite it as name@example.com or "
           "as Name <name@example.com>.";
}

std::string AddressDomain(std::string_view address) {
    // Returns everything after the last "@", as in IsMailAddress, or an empty string when there is
    // no "@".
    const std::size_t at = address.rfind('@');
    return at == std::string_view::npos ? std::string() : std::string(address.substr(at + 1));
}

}  // namespace orvalis
