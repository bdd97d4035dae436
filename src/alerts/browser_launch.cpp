#include "alerts/browser_launch.h"

#include <memory>
#include <optional>
#include <utility>

#include "alerts/error_message.h"
#include "alerts/page_text.h"
#include "alerts/temporary_pages.h"
#include "alerts/whole_file.h"

namespace orvalis {
namespace {

// Hands `target` to the desktop; a refusal is reported with `shown` once the desktop answers.
bool Request(DesktopShell& shell, const ProblemReport& report, const std::string& target,
             const std::string& shown, bool reportFailure, DesktopShell::Answer then) {
    auto answer = std::make_shared<std::optional<bool>>();
    shell.OpenThen(target,
                   [report, shown, reportFailure, answer, then = std::move(then)](bool accepted) {
                       *answer = accepted;
                       if (!accepted && reportFailure) {
                           Tell(report, FormatWithText(kBrowserFailed, shown));
                       }
                       if (then) {
                           then(accepted);
                       }
                   });
    // A desktop that answers later has taken the request so far.
    return answer->value_or(true);
}

}  // namespace

bool OpenDocument(DesktopShell& shell, const ProblemReport& report, const std::string& path,
                  bool reportFailure, DesktopShell::Answer then) {
    return Request(shell, report, path, path, reportFailure, std::move(then));
}

bool OpenInBrowser(DesktopShell& shell, const ProblemReport& report, const std::string& address,
                   bool reportFailure, std::string& pagePath, std::string_view tempFolder) {
    // A redirect page without an address would refresh to itself without end.
    if (address.empty()) {
        return false;
    }
    if (pagePath.empty()) {
        pagePath = TemporaryPagePath(tempFolder, kHelpPageFile);
    }
    if (!WriteWholeFile(report, pagePath, RedirectPage(address))) {
        return false;
    }
    return Request(shell, report, pagePath, address, reportFailure, {});
}

}  // namespace orvalis
