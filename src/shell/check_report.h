#pragma once

#include <string>

#include "exchange/site_metrics.h"
#include "shell/one_pass.h"

namespace orvalis {

/// The pass as lines for a person and for cut and awk: one line a site, its address, status,
/// HTTP code and time separated by tabs ("-" where there is nothing to say). Control characters
/// of an address or status are shown as \xNN, so no profile can steer the terminal.
std::string FormatCheckLines(const OnePassReport& report);

/// The pass as one JSON document (UTF-8; bytes of the profile that are not UTF-8 become U+FFFD),
/// in the shape the man page describes.
std::string FormatCheckJson(const OnePassReport& report);

/// The pass's figures for the metrics file.
PassFigures FiguresOfPass(const OnePassReport& report);

}  // namespace orvalis
