/*
 * Carries out the site list commands on a profile: adding addresses, importing a list file and
 * exporting to one. Each command loads the sites into a MemorySiteList and works on that copy. It
 * saves the copy back only when rows were added. Output text, error text and an exit code are
 * gathered in a CommandResult rather than printed. AppendAddresses is where new rows are created;
 * it skips addresses already listed or repeated within one call.
 */
#include "shell/site_list_commands.h"

#include <set>

#include "engine/memory_site_list.h"
#include "engine/site_entry.h"
#include "exchange/address_check.h"
#include "exchange/site_list_export.h"
#include "exchange/site_list_import.h"
#include "shell/printable_text.h"
#include "shell/profile.h"

namespace orvalis {
namespace {

// A refused address is shown only this far: enough to find it, not 10 kB of it.
constexpr std::size_t kShownAddressBytes = 200;

void LoadSites(ProfileStore& store, SiteList& sites) {
    // LoadProfile also fills a settings object; it is dropped here, and only the sites are used.
    SharedSettings settings;
    LoadProfile(store, settings, sites);
}

// Saves the sites after a change; a save the disk refused ends the command with its reason.
void SaveChanged(ProfileStore& store, const SiteList& sites, CommandResult& result) {
    const SaveOutcome saved = SaveSites(store, sites);
    if (!saved.saved) {
        result.code = CheckExitCode::CannotWrite;
        // Any output text already gathered stays as it is; the exit code tells the caller that the
        // save failed.
        result.errors += "the profile was not saved: " + saved.problem + "\n";
    }
}

std::string Count(std::size_t count, const char* one, const char* many) {
    // Count(1, "site", "sites") gives "1 site" and Count(3, ...) gives "3 sites"; 0 also takes the
    // plural.
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string AddressRefusals(const std::vector<std::string>& addresses) {
    std::string lines;
    for (const std::string& address : addresses) {
        const std::string problem = AddressProblem(address);
        // An empty problem text means the address passed; each refused address adds one line.
        if (!problem.empty()) {
            lines += "not an address: '" + PrintableText(address, kShownAddressBytes) +
                     "': " + problem + "\n";
        }
    }
    return lines;
}

std::vector<std::string> ListedAddresses(const SiteList& sites) {
    std::vector<std::string> addresses;
    for (int row = 0; row < sites.CountRows(); ++row) {
        addresses.push_back(sites.GetRowText(row, kColumnAddress));
    }
    return addresses;
}

std::vector<ExportSite> ExportRows(const SiteList& sites) {
    std::vector<ExportSite> rows;
    for (int row = 0; row < sites.CountRows(); ++row) {
        rows.push_back(
            {sites.GetRowText(row, kColumnAddress), sites.GetRowText(row, kColumnStatus)});
    }
    return rows;
}

AppendOutcome AppendAddresses(SiteList& sites, const std::vector<std::string>& addresses) {
    const std::vector<std::string> listed = ListedAddresses(sites);
    // Seeded with the listed addresses and extended with each one added, so a second copy within
    // the same call is reported as already listed. Matching is exact string equality.
    std::set<std::string> known(listed.begin(), listed.end());
    AppendOutcome outcome;
    for (const std::string& address : addresses) {
        if (!known.insert(address).second) {
            outcome.alreadyListed.push_back(address);
            continue;
        }
        const int count = sites.CountRows();
        const int row = sites.InsertRow(count, address);
        // Numbered by position, 1-based: on a list of two rows, the new third row gets "3".
        sites.SetRowText(row, kColumnNumber, std::to_string(count + 1));
        sites.SetFingerprint(row, std::make_shared<PageFingerprint>());
        outcome.added.push_back(address);
    }
    return outcome;
}

CommandResult AddToProfile(ProfileStore& store, const std::vector<std::string>& addresses) {
    CommandResult result;
    // Every address is checked before the profile is loaded: a single refused address means none
    // are added and nothing is saved.
    result.errors = AddressRefusals(addresses);
    if (!result.errors.empty()) {
        result.code = CheckExitCode::DataError;
        result.errors += "nothing was added\n";
        return result;
    }
    MemorySiteList sites;
    LoadSites(store, sites);
    const AppendOutcome outcome = AppendAddresses(sites, addresses);
    for (const std::string& address : outcome.added) {
        result.out += "added\t" + address + "\n";
    }
    for (const std::string& address : outcome.alreadyListed) {
        result.out += "already listed\t" + address + "\n";
    }
    // With nothing added there is nothing to save, so a call naming only listed addresses leaves
    // the profile untouched.
    if (!outcome.added.empty()) {
        SaveChanged(store, sites, result);
    }
    return result;
}

CommandResult ImportIntoProfile(ProfileStore& store, const std::string& path) {
    CommandResult result;
    MemorySiteList sites;
    LoadSites(store, sites);
    // The listed addresses are passed so that the reader can classify each entry against the
    // profile as it is now.
    const ImportResult read = ReadSiteListFile(path, ListedAddresses(sites));
    if (!read.ok) {
        result.code = read.unreadable ? CheckExitCode::MissingFile : CheckExitCode::DataError;
        result.errors = read.error + "\n";
        return result;
    }
    std::size_t listed = 0;
    std::size_t refused = 0;
    for (const ImportEntry& entry : read.entries) {
        if (entry.kind == ImportClass::NotAnAddress) {
            ++refused;
            result.errors += path + ":" + std::to_string(entry.line) + ": not an address: '" +
                             PrintableText(entry.address, kShownAddressBytes) +
                             "': " + entry.problem + "\n";
        } else if (entry.kind != ImportClass::New) {
            // Every entry kind other than New and NotAnAddress counts as already listed.
            ++listed;
        }
    }
    // The added count comes from the append itself, which again skips any address already present.
    const AppendOutcome outcome = AppendAddresses(sites, read.NewAddresses());
    result.out = Count(outcome.added.size(), "site added", "sites added") + ", " +
                 Count(listed, "already listed", "already listed") + ", " +
                 Count(refused, "entry is no address", "entries are no address") + " (" +
                 std::string(SiteListFormatName(read.format)) + ")\n";
    if (!outcome.added.empty()) {
        SaveChanged(store, sites, result);
    }
    return result;
}

CommandResult ExportProfile(ProfileStore& store, const std::string& path) {
    CommandResult result;
    // The format is chosen from the file name before the profile is loaded, so an unknown
    // extension returns Usage without reading the profile.
    const auto format = SiteListFormatForFileName(path);
    if (!format) {
        result.code = CheckExitCode::Usage;
        result.errors =
            "cannot tell the format of " + path + ": name it .txt, .csv, .yaml or .html\n";
        return result;
    }
    MemorySiteList sites;
    LoadSites(store, sites);
    const std::vector<ExportSite> rows = ExportRows(sites);
    const FileWriteResult written = WriteSiteListFile(path, *format, rows);
    if (!written.ok) {
        result.code = CheckExitCode::CannotWrite;
        result.errors = written.error + "\n";
        return result;
    }
    result.out = Count(rows.size(), "site", "sites") + " written to " + path + " (" +
                 std::string(SiteListFormatName(*format)) + ")\n";
    return result;
}

}  // namespace orvalis
