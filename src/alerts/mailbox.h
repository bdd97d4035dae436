#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvalis {

/// One mailbox as the user typed it, taken apart: the name shown to people, the address for the
/// envelope.
struct Mailbox {
    std::string name;     ///< display name without quotes; empty when none was typed
    std::string address;  ///< the address alone, as it goes into MAIL FROM or RCPT TO
};

/// Splits one typed entry at its angle brackets: everything before "<" is the name (as typed,
/// blanks kept), the text between "<" and ">" the address. An entry without "<" is all address.
/// False when the brackets are missing, misplaced or doubled, or anything but blanks follows ">".
bool SplitMailboxEntry(std::string_view entry, std::string& name, std::string& address);

/// Reads a typed display name: blanks around it go, and a name typed in double quotes loses them
/// and its backslash escapes. Nothing when the quotes do not close at its end, or it holds a
/// control character.
std::optional<std::string> ReadDisplayName(std::string_view typed);

/// True when `address` (blanks around it aside) is a plain ASCII address, local@domain, that any
/// mail server takes: a dot-atom before the "@", host name labels or an address literal after it.
bool IsMailAddress(std::string_view address);

/// Reads one typed mailbox, "name@example.test", "Name <name@example.test>" or
/// "\"Last, First\" <name@example.test>"; nothing when it is not exactly one of these.
std::optional<Mailbox> ReadMailbox(std::string_view typed);

/// The mailbox for a header field: the address alone when there is no name, otherwise the name
/// (quoted when it holds specials, encoded when it is not ASCII), a blank and the address in
/// angle brackets.
std::string HeaderMailbox(const Mailbox& mailbox);

/// The text telling the user that the `role` ("sender", "receiver") typed as `typed` is no
/// mailbox this program can use, and how to write one.
std::string UnusableMailboxText(std::string_view role, std::string_view typed);

/// The domain of `address`, after its last "@"; empty when it has none.
std::string AddressDomain(std::string_view address);

}  // namespace orvalis
