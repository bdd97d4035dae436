/*
 * Writes a help or distribution page into a temporary file and asks the desktop to open it in the
 * browser. Both public functions build their page text and share ShowPage. ShowPage reports
 * kHelpFailed when the write fails or when the desktop refuses the page.
 */
#include "alerts/help_pages.h"

#include "alerts/browser_launch.h"
#include "alerts/page_text.h"
#include "alerts/whole_file.h"

namespace orvalis {
namespace {

bool ShowPage(DesktopShell& shell, const ProblemReport& report, TemporaryPages& pages,
              std::string_view tempFolder, const std::string& page) {
    pages.FillHelpPaths(tempFolder);
    // Captures a copy of the report, so the failure can still be told when the desktop answers
    // after this function has returned.
    const auto failed = [report] { Tell(report, std::string(kHelpFailed)); };
    if (!WriteWholeFile(report, pages.helpPagePath, page)) {
        failed();
        return false;
    }
    return OpenDocument(shell, report, pages.helpPagePath, false, [failed](bool accepted) {
        if (!accepted) {
            failed();
        }
    });
}

}  // namespace

bool ShowHelpPage(DesktopShell& shell, const ProblemReport& report, TemporaryPages& pages,
                  std::string_view tempFolder, std::string_view displayName,
                  std::string_view resellerAddress, std::string_view resellerName) {
    return ShowPage(shell, report, pages, tempFolder,
                    HelpPage(displayName, resellerAddress, resellerName));
}

bool ShowDistributionPage(DesktopShell& shell, const ProblemReport& report, TemporaryPages& pages,
                          std::string_view tempFolder, std::string_view displayName) {
    return ShowPage(shell, report, pages, tempFolder, DistributionPage(displayName));
}

}  // namespace orvalis
