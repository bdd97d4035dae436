#pragma once

#include <vector>

namespace orvalis {

/// What one site came to in a one-shot check.
enum class SiteOutcome {
    Ok,            ///< the page was fine
    Changed,       ///< the page changed
    Failed,        ///< the page or its server failed while the connection was up
    NoConnection,  ///< the machine's own connection was down
};

/// The exit codes of the one-shot check and the command line.
enum class CheckExitCode : int {
    AllOk = 0,         ///< every site OK (or no site at all)
    Changed = 1,       ///< a page changed and none failed
    Failed = 2,        ///< a page or its server failed ("Page Not Found", "SERVER DOWN")
    NoConnection = 3,  ///< the machine's own connection was down
    Usage = 64,        ///< the command line was wrong (EX_USAGE)
    DataError = 65,    ///< a profile or input file was damaged or too new (EX_DATAERR)
    MissingFile = 66,  ///< a file named on the command line could not be opened (EX_NOINPUT)
    CannotWrite = 73,  ///< a file could not be written (EX_CANTCREAT)
    Busy = 75,         ///< the window's copy runs and owns the profile; try later (EX_TEMPFAIL)
};

/// The exit code of a pass with these outcomes: the connection down outranks a failed page,
/// which outranks a change, which outranks OK.
CheckExitCode ExitCodeForOutcomes(const std::vector<SiteOutcome>& outcomes);

}  // namespace orvalis
