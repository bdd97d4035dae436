#pragma once

#include <string>
#include <string_view>

#include "alerts/desktop_shell.h"
#include "alerts/problem_report.h"
#include "alerts/temporary_pages.h"

namespace orvalis {

/// The message shown when the help or distribution page could not be written or opened.
inline constexpr std::string_view kHelpFailed = "Unable to show help through your Internet browser";

/// Writes the help page to `pages.helpPagePath` (named in `tempFolder` on first use) and opens it
/// in the browser; false when the write failed or the desktop has refused the page by the time this
/// returns. A failure reports kHelpFailed (after the write error's own problem when the write
/// failed; once the desktop answers when it refused).
bool ShowHelpPage(DesktopShell& shell, const ProblemReport& report, TemporaryPages& pages,
                  std::string_view tempFolder, std::string_view displayName,
                  std::string_view resellerAddress, std::string_view resellerName);

/// As ShowHelpPage, for the distribution page.
bool ShowDistributionPage(DesktopShell& shell, const ProblemReport& report, TemporaryPages& pages,
                          std::string_view tempFolder, std::string_view displayName);

}  // namespace orvalis
