#pragma once

#include <string>

namespace orvalis {

/// The terms the user accepts before the first use, lines ended by CR LF.
extern const char* const kTermsText;
/// The question after the terms.
inline constexpr const char* kTermsQuestion =
    "\n\n\nDo you accept these terms of use ?  (If you click Yes this message will not appear "
    "again)";

/// The terms followed by the question, as the user reads them before the first use.
std::string TermsWithQuestion();

}  // namespace orvalis
