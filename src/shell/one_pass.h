#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "engine/app_settings.h"
#include "engine/checker_network.h"
#include "engine/clock.h"
#include "engine/page_probe.h"
#include "engine/reference_sites.h"
#include "engine/site_list.h"
#include "exchange/check_exit_code.h"

namespace orvalis {

/// What one site came to in a single pass.
struct SiteCheck {
    std::string address;  ///< the address as the list holds it
    std::string status;   ///< the status text the row has after the pass
    std::string reason;   ///< why the page failed, when its status tells of a failure
    SiteOutcome outcome = SiteOutcome::Ok;  ///< what the status means for the exit code
    bool checked = false;    ///< false when no fetch was made (the computer was offline)
    ProbeMeasures measures;  ///< what the page's last fetch measured
};

/// A whole single pass: every row in list order.
struct OnePassReport {
    std::vector<SiteCheck> sites;                   ///< one entry a row
    std::chrono::milliseconds duration{0};          ///< how long the pass took
    std::time_t finishedAt = 0;                     ///< when it ended
    CheckExitCode exitCode = CheckExitCode::AllOk;  ///< what the outcomes come to
};

/// What a single pass works with besides the list and the settings.
struct OnePassPorts {
    CheckerNetwork network;         ///< the probe's operations
    ReferenceSites referenceSites;  ///< asked when a server seems down
    Clock& clock;                   ///< the confirmation wait and "now"
};

/// What a status text means for the exit code: "OK …" and "WAS DOWN" (the page is fine again)
/// are OK, "CHANGED" is a change, "Page Not Found" and "SERVER DOWN" a failure, and "No
/// Connection" or no status at all (the page was not judged) the connection down.
SiteOutcome OutcomeOfStatus(const std::string& status);

/// Runs one pass over `sites` with the checker's own rules (confirmation fetch, root page,
/// reference sites), on the calling thread and the checker's fetch workers, and reports every
/// row. The rows' statuses and fingerprints change as in the window; no alert, popup or mail
/// leaves the pass. When the computer counts as offline (the connect mode), no row is fetched
/// and every row reports the connection down.
OnePassReport RunOnePass(const SharedSettings& settings, SiteList& sites, OnePassPorts ports);

}  // namespace orvalis
