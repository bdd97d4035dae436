/*
 * Reads a site list file and classes every entry it holds. ReadSiteListFile loads the file under a
 * size limit and hands the bytes to ParseSiteList. ParseSiteList tells the format from the content
 * and runs the matching format reader, feeding a Classifier. The Classifier receives each found
 * entry, classes it against the list and the earlier entries, and throttles the progress callback,
 * which may cancel the read. On any failure or cancel the entries are dropped, so a result is
 * either whole or empty.
 */
#include "exchange/site_list_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "exchange/address_check.h"
#include "exchange/format_detection.h"
#include "exchange/site_list_scanners.h"

namespace orvalis {
namespace {

// With this step, a 16 MB file gives about 64 progress reports however many lines it has.
constexpr std::size_t kProgressStep = 256 * 1024;  // bytes between two progress reports

// Classes what the readers find and reports progress.
class Classifier : public ScanSink {
   public:
    // The listed addresses are copied into a hash set once, so each entry is checked in constant
    // time rather than by a scan of the list.
    Classifier(const std::vector<std::string>& listed, const ImportProgress& progress,
               std::size_t total, ImportResult& result)
        : listed_(listed.begin(), listed.end()),
          progress_(progress),
          total_(total),
          result_(result) {}

    bool Add(FoundEntry found) override {
        // The check runs before the push, so exactly kMaxSiteListEntries entries are accepted and
        // the next one stops the reader with an error.
        if (result_.entries.size() == kMaxSiteListEntries) {
            result_.error =
                "The file holds more than " + std::to_string(kMaxSiteListEntries) + " entries.";
            return false;
        }
        ImportEntry entry{found.line,
                          std::move(found.address),
                          std::move(found.name),
                          std::move(found.folder),
                          ImportClass::New,
                          std::move(found.problem)};
        // A problem the format reader already found wins over the address check.
        if (entry.problem.empty()) {
            entry.problem = AddressProblem(entry.address);
        }
        // The order of the tests matters. Only valid addresses that are not already listed enter
        // seen_, so a second copy of a listed address is classed AlreadyListed again, not
        // Duplicate. A second copy of a new address is classed Duplicate.
        if (!entry.problem.empty()) {
            entry.kind = ImportClass::NotAnAddress;
        } else if (listed_.contains(entry.address)) {
            entry.kind = ImportClass::AlreadyListed;
        } else if (!seen_.insert(entry.address).second) {
            entry.kind = ImportClass::Duplicate;
        }
        result_.entries.push_back(std::move(entry));
        return true;
    }

    bool Reached(std::size_t offset) override {
        // Calls below next_ are dropped. For example, a first line ending at offset 40 reports at
        // 40 and sets next_ to 262184; nothing more is reported before that byte.
        if (offset < next_ || !progress_) {
            return true;
        }
        next_ = offset + kProgressStep;
        return Report(offset);
    }

    // Reports unthrottled; ParseSiteList calls it directly at 0 and at the end. A false answer
    // marks the result cancelled and stops the reader.
    bool Report(std::size_t offset) {
        if (progress_ && !progress_(offset, total_)) {
            result_.cancelled = true;
            return false;
        }
        return true;
    }

   private:
    std::unordered_set<std::string> listed_;
    std::unordered_set<std::string> seen_;
    // Held by reference: the callback must outlive the Classifier, which ParseSiteList's own scope
    // ensures.
    const ImportProgress& progress_;
    std::size_t total_;
    std::size_t next_ = 0;
    ImportResult& result_;
};

}  // namespace

std::vector<std::string> ImportResult::NewAddresses() const {
    std::vector<std::string> addresses;
    for (const ImportEntry& entry : entries) {
        if (entry.kind == ImportClass::New) {
            addresses.push_back(entry.address);
        }
    }
    return addresses;
}

ImportResult ParseSiteList(std::string_view content, const std::vector<std::string>& listed,
                           const ImportProgress& progress) {
    // Drops a UTF-8 byte order mark, so the total and offsets count from the first byte after it.
    if (content.starts_with("\xEF\xBB\xBF")) {
        content.remove_prefix(3);
    }
    ImportResult result;
    Classifier classifier(listed, progress, content.size(), result);
    // Lets the callback cancel before any detection work is done.
    if (!classifier.Report(0)) {
        return result;
    }
    const DetectedFormat detected = DetectSiteListFormat(content);
    if (!detected.error.empty()) {
        result.error = detected.error;
        return result;
    }
    result.format = detected.format;
    bool complete = false;
    switch (detected.format) {
        case SiteListFormat::BookmarkHtml:
            complete = ScanBookmarkHtml(content, classifier);
            break;
        case SiteListFormat::UrlsYaml:
            complete = ScanUrlsYaml(content, classifier);
            break;
        case SiteListFormat::Csv:
            complete = ScanCsv(content, detected.delimiter, detected.addressColumn,
                               detected.nameColumn, classifier);
            break;
        case SiteListFormat::PlainText:
            complete = ScanPlainText(content, classifier);
            // Any text reads as plain text; one without a single address is no site list.
            if (complete && !result.entries.empty() &&
                std::all_of(result.entries.begin(), result.entries.end(),
                            [](const ImportEntry& entry) {
                                return entry.kind == ImportClass::NotAnAddress;
                            })) {
                result.entries.clear();
                result.error = "The file holds no web addresses.";
                return result;
            }
            break;
    }
    // Reports the full size, so the callback always ends at done == total. A cancel here still
    // discards the complete read.
    if (complete) {
        complete = classifier.Report(content.size());
    }
    result.ok = complete;
    // Covers both a cancel and a sink refusal such as too many entries, so a result that is not ok
    // never carries partial entries.
    if (!complete) {
        result.entries.clear();
    }
    return result;
}

ImportResult ReadSiteListFile(const std::string& path, const std::vector<std::string>& listed,
                              const ImportProgress& progress) {
    ImportResult result;
    // A missing or forbidden file counts as unreadable, which is the file's failure, not its
    // content's.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.unreadable = true;
        result.error = "Cannot open " + path + ": " + std::strerror(errno) + ".";
        return result;
    }
    struct stat info {};
    std::string content;
    // If fstat fails, readable stays false and the size branches are skipped; errno from fstat
    // then feeds the message below.
    bool readable = ::fstat(fd, &info) == 0;
    if (readable && !S_ISREG(info.st_mode)) {
        result.unreadable = true;
        result.error = path + " is not a file.";
    } else if (readable && static_cast<std::size_t>(info.st_size) > kMaxSiteListFileBytes) {
        result.error = path + " is larger than " + std::to_string(kMaxSiteListFileBytes >> 20) +
                       " MB; a site list file is smaller.";
    } else if (readable) {
        // Read up to one byte past the limit, so a file that grows meanwhile is refused too.
        content.reserve(static_cast<std::size_t>(info.st_size) + 1);
        char chunk[64 * 1024];
        while (content.size() <= kMaxSiteListFileBytes) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // A read error ends the loop with readable false. Zero bytes means end of file and
            // keeps readable true.
            readable = got >= 0;
            if (got <= 0) {
                break;
            }
            content.append(chunk, static_cast<std::size_t>(got));
        }
        if (readable && content.size() > kMaxSiteListFileBytes) {
            result.error = path + " is larger than " + std::to_string(kMaxSiteListFileBytes >> 20) +
                           " MB; a site list file is smaller.";
        }
    }
    result.unreadable = result.unreadable || !readable;
    // The message is built before close, so errno still holds the failing read's or fstat's code.
    if (!readable) {
        result.error = "Cannot read " + path + ": " + std::strerror(errno) + ".";
    }
    ::close(fd);
    if (!result.error.empty()) {
        return result;
    }
    // Replaces the whole result, including unreadable, which a parse never sets.
    result = ParseSiteList(content, listed, progress);
    // Prefixes the path on content errors, as in "/tmp/a.txt: The file holds no web addresses."; a
    // cancel carries no error to prefix.
    if (!result.ok && !result.cancelled) {
        result.error = path + ": " + result.error;
    }
    return result;
}

}  // namespace orvalis
