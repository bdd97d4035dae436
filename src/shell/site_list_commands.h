#pragma once

#include <string>
#include <vector>

#include "engine/site_list.h"
#include "exchange/check_exit_code.h"
#include "exchange/site_list_export.h"
#include "shell/profile_store.h"

namespace orvalis {

/// What a command-line command has to say, and the exit code it ends with.
struct CommandResult {
    CheckExitCode code = CheckExitCode::AllOk;  ///< the process's exit code
    std::string out;                            ///< for standard output
    std::string errors;                         ///< lines for standard error, each a whole line
};

/// What appending addresses to a list came to.
struct AppendOutcome {
    std::vector<std::string> added;          ///< new rows, in the given order
    std::vector<std::string> alreadyListed;  ///< held by the list before, or given twice
};

/// One line per address that cannot be monitored ("not an address: '…': why"); empty when every
/// address can.
std::string AddressRefusals(const std::vector<std::string>& addresses);

/// Every row's address, in row order.
std::vector<std::string> ListedAddresses(const SiteList& sites);

/// Every row as it is taken out to a file: address and status, in row order.
std::vector<ExportSite> ExportRows(const SiteList& sites);

/// Appends each address the list does not hold yet as the window's New command makes a row: an
/// empty status, a fresh fingerprint and the row's number.
AppendOutcome AppendAddresses(SiteList& sites, const std::vector<std::string>& addresses);

/// --add without a running window: refuses every address if one cannot be monitored (nothing
/// written), else appends the new ones to the profile's sites and saves them.
CommandResult AddToProfile(ProfileStore& store, const std::vector<std::string>& addresses);

/// --import: reads the file at `path` (format told by content) and appends its new addresses to
/// the profile's sites. Entries that are no address are listed with their line numbers and left
/// out; a file that cannot be read or is no site list is refused, and nothing is written.
CommandResult ImportIntoProfile(ProfileStore& store, const std::string& path);

/// --export: writes the profile's sites to `path` in the format its ending names, the whole
/// file or nothing.
CommandResult ExportProfile(ProfileStore& store, const std::string& path);

}  // namespace orvalis
