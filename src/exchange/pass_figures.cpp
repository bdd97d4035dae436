/*
 * Turns one recorded pass into metrics figures: one entry per check, in order, and the pass's
 * duration and end time.
 */
#include "exchange/pass_figures.h"

#include <algorithm>

namespace orvalis {

PassFigures FiguresOfPassRecord(const PassRecord& pass, std::int64_t endedAt) {
    PassFigures figures;
    for (const CheckRecord& check : pass.checks) {
        SiteFigures site;
        site.address = check.address;
        site.up = check.verdict != CheckVerdict::Failed;
        site.changed = check.verdict == CheckVerdict::Changed;
        // Milliseconds become seconds: 1250 ms gives 1.25.
        site.responseSeconds = static_cast<double>(check.totalMs) / 1000.0;
        site.httpStatus = check.httpCode;
        if (check.certificateExpiry) {
            site.certificateExpiry = static_cast<double>(*check.certificateExpiry);
        }
        figures.sites.push_back(std::move(site));
    }
    // A pass whose end lies before its recorded start gets a duration of 0 rather than a negative
    // one.
    figures.durationSeconds = static_cast<double>(std::max<std::int64_t>(0, endedAt - pass.time));
    figures.finishedAt = static_cast<double>(endedAt);
    return figures;
}

}  // namespace orvalis
