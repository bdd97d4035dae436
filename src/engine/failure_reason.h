#pragma once

#include <string>

#include "platform/http_client.h"

namespace orvalis {

/// Why a page failed although its fetch went through, in the words the user reads.
inline constexpr const char* kReasonEmptyPage = "the page is empty";
inline constexpr const char* kReasonNotFoundTitle = "the page's title says 404";

/// Why a fetch gave no usable page, in a few words for the status cell's tooltip: "HTTP 500
/// Internal Server Error", "certificate has expired (12 Dec 2026)", "connection refused", "no
/// answer in 30 s", "name not found".
std::string FetchFailureReason(const FetchReport& report);

}  // namespace orvalis
