#pragma once

#include <string>
#include <string_view>

#include "alerts/desktop_shell.h"
#include "alerts/problem_report.h"

namespace orvalis {

/// The message shown when the desktop would not open a page; "%s" is the address to type in.
inline constexpr std::string_view kBrowserFailed =
    "Unable to activate your Internet browser\n\n"
    "Please activate your browser and enter the address:\n\n%s";

/// Opens the file at `path` with the desktop's default application; false when the desktop has
/// refused it by the time this returns. A refusal is reported as kBrowserFailed with the path
/// when `reportFailure` is set, once the desktop answers, and `then` hears every answer.
bool OpenDocument(DesktopShell& shell, const ProblemReport& report, const std::string& path,
                  bool reportFailure, DesktopShell::Answer then = {});

/// Opens `address` in the user's browser through a redirect page written at `pagePath`, which is
/// first named in `tempFolder` when empty (the help page's file; whichever page is written last
/// wins). False when the write failed or the desktop has refused the page by the time this
/// returns. A failed write reports its own problem; a refusal is reported as kBrowserFailed with
/// the address when `reportFailure` is set, once the desktop answers. An empty address has nowhere
/// to lead: nothing is written or opened, and the result is false.
bool OpenInBrowser(DesktopShell& shell, const ProblemReport& report, const std::string& address,
                   bool reportFailure, std::string& pagePath, std::string_view tempFolder);

}  // namespace orvalis
