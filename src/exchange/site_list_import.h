#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/site_list_format.h"

namespace orvalis {

/// The largest file a site list is read from. Bookmark files carrying every site's icon reach
/// tens of megabytes; such a file is refused before it is read, which keeps the memory a read
/// takes below about five times this size.
inline constexpr std::size_t kMaxSiteListFileBytes = 16 * 1024 * 1024;
/// The most entries one file may hold; a longer file is refused.
inline constexpr std::size_t kMaxSiteListEntries = 250'000;

/// What an entry of the file would be to the site list.
enum class ImportClass {
    New,            ///< an address the list does not hold yet
    AlreadyListed,  ///< the list holds this address already, byte for byte
    Duplicate,      ///< an earlier entry of the same file has this address
    NotAnAddress,   ///< cannot be monitored; `problem` says why
};

/// One line or entry of a site list file.
struct ImportEntry {
    std::size_t line = 0;  ///< 1-based line of the file where the entry starts
    std::string address;   ///< the address as found, entities and quoting undone
    std::string name;      ///< the entry's title or name; empty when the format has none
    std::string folder;    ///< bookmark folders, outermost first, joined by " / "; else empty
    ImportClass kind = ImportClass::New;  ///< what the entry would be to the list
    std::string problem;                  ///< for NotAnAddress: why, in a few words
};

/// The outcome of reading a site list file.
struct ImportResult {
    bool ok = false;         ///< the file was read whole and `entries` holds all of it
    bool cancelled = false;  ///< the progress callback asked to stop; nothing is complete
    std::string error;       ///< when neither ok nor cancelled: one line saying why
    /// The file itself failed: missing, not a regular file, or unreadable (the command line's
    /// MissingFile); any other failure lies in its content (DataError).
    bool unreadable = false;
    SiteListFormat format = SiteListFormat::PlainText;  ///< the format told by the content
    std::vector<ImportEntry> entries;                   ///< in file order

    /// The addresses of the entries classed New, in file order.
    std::vector<std::string> NewAddresses() const;
};

/// Told how far a read has come (bytes of `total`, from 0 to `total`), on the reading thread;
/// returns false to cancel.
using ImportProgress = std::function<bool(std::size_t done, std::size_t total)>;

/// Reads the site list file at `path`, tells its format by content, and classes every entry
/// against `listed` (the addresses the list holds now). Refuses, with one line, a missing or
/// unreadable file, an empty one, one over kMaxSiteListFileBytes, a binary file and one in none of
/// the formats. `progress` is told as the read goes on and may cancel it.
ImportResult ReadSiteListFile(const std::string& path, const std::vector<std::string>& listed,
                              const ImportProgress& progress = {});

/// As ReadSiteListFile, for a file's content already in memory.
ImportResult ParseSiteList(std::string_view content, const std::vector<std::string>& listed,
                           const ImportProgress& progress = {});

}  // namespace orvalis
