#include "exchange/site_list_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "exchange/address_check.h"
#include "exchange/site_list_scanners.h"

namespace orvalis {
namespace {

constexpr std::size_t kProgressStep = 256 * 1024;  // bytes between two progress reports
constexpr std::string_view kAddressHeaders[] = {"address", "web address", "url", "link", "site"};

// Classes what the readers find and reports progress.
class Classifier : public ScanSink {
   public:
    Classifier(const std::vector<std::string>& listed, const ImportProgress& progress,
               std::size_t total, ImportResult& result)
        : listed_(listed.begin(), listed.end()),
          progress_(progress),
          total_(total),
          result_(result) {}

    bool Add(FoundEntry found) override {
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
        if (entry.problem.empty()) {
            entry.problem = AddressProblem(entry.address);
        }
        if (!entry.problem.empty()) {
            entry.kind = ImportClass::NotAnAddress;
        } else if (listed_.contains(entry.address)) {
            entry.kind = ImportClass::AlreadyListed;
        } else if (!seen_.insert(entry.address).second) {
            entry.kind = ImportClass::Duplicate;
        } else {
            ++addresses_;
        }
        result_.entries.push_back(std::move(entry));
        return true;
    }

    bool Reached(std::size_t offset) override {
        if (offset < next_ || !progress_) {
            return true;
        }
        next_ = offset + kProgressStep;
        return Report(offset);
    }

    bool Report(std::size_t offset) {
        if (progress_ && !progress_(offset, total_)) {
            result_.cancelled = true;
            return false;
        }
        return true;
    }

    std::size_t Addresses() const { return addresses_; }

   private:
    std::unordered_set<std::string> listed_;
    std::unordered_set<std::string> seen_;
    const ImportProgress& progress_;
    std::size_t total_;
    std::size_t next_ = 0;
    std::size_t addresses_ = 0;
    ImportResult& result_;
};

std::string Lowered(std::string_view text) {
    std::string lower;
    for (const char c : text) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool IsBinary(std::string_view content) {
    if (content.find('\0') != std::string_view::npos) {
        return true;
    }
    std::size_t controls = 0;
    const std::string_view head = content.substr(0, 64 * 1024);
    for (const char c : head) {
        const auto byte = static_cast<unsigned char>(c);
        controls += byte < 0x20 && byte != '\n' && byte != '\r' && byte != '\t' && byte != '\f';
    }
    return controls * 100 > head.size();
}

// The first line that is not blank, trimmed; with `skipComments` also the first that is no
// comment, YAML directive or document start.
std::string_view FirstLine(std::string_view content, bool skipComments) {
    LineReader lines(content);
    std::string_view line;
    while (lines.Next(line)) {
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) {
            continue;
        }
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        if (!skipComments || !(line.starts_with('#') || line.starts_with('%') || line == "---")) {
            return line;
        }
    }
    return {};
}

bool LooksLikeYamlKey(std::string_view line) {
    std::size_t colon = 0;
    while (colon < line.size() &&
           (std::isalnum(static_cast<unsigned char>(line[colon])) != 0 || line[colon] == '_')) {
        ++colon;
    }
    return colon > 0 && colon < line.size() && line[colon] == ':' &&
           (colon + 1 == line.size() || line[colon + 1] == ' ');
}

bool HasTopLevelKey(std::string_view content, std::string_view key) {
    for (std::size_t at = content.find(key); at != std::string_view::npos;
         at = content.find(key, at + 1)) {
        if ((at == 0 || content[at - 1] == '\n') && at + key.size() < content.size() &&
            content[at + key.size()] == ':') {
            return true;
        }
    }
    return false;
}

struct CsvShape {
    char delimiter = ',';
    std::size_t addressColumn = 0;
    std::size_t nameColumn = std::string::npos;
};

// The header of a table: the first line split at a comma, semicolon or tab, and the column
// whose name says it holds addresses. Nothing when the line is no such header.
std::optional<CsvShape> CsvHeader(std::string_view content, std::string_view firstLine,
                                  bool& looksTabular) {
    looksTabular = false;
    const std::string lowered = Lowered(firstLine);
    for (const std::string_view header : kAddressHeaders) {
        if (lowered == header || lowered == "\"" + std::string(header) + "\"") {
            return CsvShape{',', 0, std::string::npos};  // a table of one column
        }
    }
    const std::size_t start = static_cast<std::size_t>(firstLine.data() - content.data());
    for (const char delimiter : {',', ';', '\t'}) {
        if (firstLine.find(delimiter) == std::string_view::npos) {
            continue;
        }
        looksTabular = true;
        std::size_t offset = start;
        std::size_t lines = 0;
        const std::vector<std::string> cells = ReadCsvRecord(content, delimiter, offset, lines);
        CsvShape shape{delimiter, std::string::npos, std::string::npos};
        for (std::size_t column = 0; column < cells.size(); ++column) {
            const std::string name = Lowered(cells[column]);
            for (const std::string_view header : kAddressHeaders) {
                if (name == header && shape.addressColumn == std::string::npos) {
                    shape.addressColumn = column;
                }
            }
            if ((name == "name" || name == "title") && shape.nameColumn == std::string::npos) {
                shape.nameColumn = column;
            }
        }
        if (shape.addressColumn != std::string::npos) {
            return shape;
        }
    }
    return std::nullopt;
}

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
    ImportResult result;
    Classifier classifier(listed, progress, content.size(), result);
    if (!classifier.Report(0)) {
        return result;
    }
    if (content.starts_with("\xEF\xBB\xBF")) {
        content.remove_prefix(3);
    }
    const std::string_view first = FirstLine(content, false);
    if (first.empty()) {
        result.error = "The file is empty.";
        return result;
    }
    if (IsBinary(content)) {
        result.error = "The file is not text; it holds no site list.";
        return result;
    }
    bool complete = false;
    bool tabular = false;
    if (first.starts_with('<')) {
        const std::string head = Lowered(content.substr(0, 64 * 1024));
        if (head.find("<!doctype netscape-bookmark-file") == std::string::npos &&
            head.find("<dt>") == std::string::npos) {
            result.error = "The file is HTML but not a bookmark file.";
            return result;
        }
        result.format = SiteListFormat::BookmarkHtml;
        complete = ScanBookmarkHtml(content, classifier);
    } else if (first.starts_with('{') || first.starts_with('[')) {
        result.error = "The file is structured data (JSON?), not a site list.";
        return result;
    } else if (LooksLikeYamlKey(FirstLine(content, true))) {
        if (!HasTopLevelKey(content, "url") && !HasTopLevelKey(content, "navigate") &&
            !HasTopLevelKey(content, "command")) {
            result.error = "The file is YAML but holds no url: jobs.";
            return result;
        }
        result.format = SiteListFormat::UrlsYaml;
        complete = ScanUrlsYaml(content, classifier);
    } else if (const std::optional<CsvShape> shape = CsvHeader(content, first, tabular)) {
        result.format = SiteListFormat::Csv;
        complete =
            ScanCsv(content, shape->delimiter, shape->addressColumn, shape->nameColumn, classifier);
    } else if (tabular && !AddressProblem(first).empty()) {
        result.error =
            "The file is a table without an address column (named address, url or link).";
        return result;
    } else {
        result.format = SiteListFormat::PlainText;
        complete = ScanPlainText(content, classifier);
        if (complete && classifier.Addresses() == 0 && !result.entries.empty() &&
            result.entries.size() ==
                static_cast<std::size_t>(std::count_if(
                    result.entries.begin(), result.entries.end(), [](const ImportEntry& entry) {
                        return entry.kind == ImportClass::NotAnAddress;
                    }))) {
            result.entries.clear();
            result.error = "The file holds no web addresses.";
            return result;
        }
    }
    if (complete) {
        complete = classifier.Report(content.size());
    }
    result.ok = complete;
    if (!complete) {
        result.entries.clear();
    }
    return result;
}

ImportResult ReadSiteListFile(const std::string& path, const std::vector<std::string>& listed,
                              const ImportProgress& progress) {
    ImportResult result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.unreadable = true;
        result.error = "Cannot open " + path + ": " + std::strerror(errno) + ".";
        return result;
    }
    struct stat info {};
    std::string content;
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
    if (!readable) {
        result.error = "Cannot read " + path + ": " + std::strerror(errno) + ".";
    }
    ::close(fd);
    if (!result.error.empty()) {
        return result;
    }
    result = ParseSiteList(content, listed, progress);
    if (!result.ok && !result.cancelled) {
        result.error = path + ": " + result.error;
    }
    return result;
}

}  // namespace orvalis
