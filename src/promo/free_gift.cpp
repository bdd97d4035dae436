/*
 * Opens the branding record's reseller address in the browser through OpenInBrowser, passing the
 * redirect page path and temporary folder along unchanged.
 */
#include "promo/free_gift.h"

#include "alerts/browser_launch.h"

namespace orvalis {

bool OpenFreeGift(DesktopShell& shell, const ProblemReport& report, TemporaryPages& pages,
                  std::string_view tempFolder, const BrandingRecord& branding) {
    return OpenInBrowser(shell, report, branding.resellerAddress, true, pages.redirectPagePath,
                         tempFolder);
}

}  // namespace orvalis
