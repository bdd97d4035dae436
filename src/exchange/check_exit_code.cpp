/*
 * Folds the outcomes of one pass into one exit code by keeping the worst seen so far: NoConnection
 * returns at once, Failed replaces anything below it, and Changed replaces only AllOk.
 */
#include "exchange/check_exit_code.h"

namespace orvalis {

CheckExitCode ExitCodeForOutcomes(const std::vector<SiteOutcome>& outcomes) {
    CheckExitCode code = CheckExitCode::AllOk;
    for (const SiteOutcome outcome : outcomes) {
        switch (outcome) {
            case SiteOutcome::Ok:
                break;
            case SiteOutcome::Changed:
                if (code == CheckExitCode::AllOk) {
                    code = CheckExitCode::Changed;
                }
                break;
            case SiteOutcome::Failed:
                if (code != CheckExitCode::NoConnection) {
                    code = CheckExitCode::Failed;
                }
                break;
            case SiteOutcome::NoConnection:
                // Nothing can outrank this, so the remaining outcomes are not read.
                return CheckExitCode::NoConnection;
        }
    }
    return code;
}

}  // namespace orvalis
