#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The readers of the single formats; site_list_import.cpp tells the format and classes what they
// find.

namespace orvalis {

/// One entry as a format reader finds it.
struct FoundEntry {
    std::size_t line = 0;  ///< 1-based line where the entry starts
    std::string address;   ///< the address, quoting and entities undone
    std::string name;      ///< title or name, or empty
    std::string folder;    ///< bookmark folder path, or empty
    std::string problem;   ///< set when the format itself shows it is no address
};

/// Takes what a reader finds; either call returning false stops the reader.
class ScanSink {
   public:
    virtual ~ScanSink() = default;
    /// Takes the next entry.
    virtual bool Add(FoundEntry entry) = 0;
    /// Told that the reader has passed byte `offset` of the content.
    virtual bool Reached(std::size_t offset) = 0;
};

/// Hands out the lines of a text one by one, without their line feed and a carriage return
/// before it.
class LineReader {
   public:
    /// Reads `content`, which must outlive the reader.
    explicit LineReader(std::string_view content) : content_(content) {}

    /// The next line into `line`; false after the last one.
    bool Next(std::string_view& line) {
        if (offset_ >= content_.size()) {
            return false;
        }
        std::size_t end = content_.find('\n', offset_);
        if (end == std::string_view::npos) {
            end = content_.size();
        }
        line = content_.substr(offset_, end - offset_);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        offset_ = std::min(end + 1, content_.size());
        ++number_;
        return true;
    }
    /// The 1-based number of the line Next gave last.
    std::size_t Number() const { return number_; }
    /// The offset just past that line.
    std::size_t Offset() const { return offset_; }

   private:
    std::string_view content_;
    std::size_t offset_ = 0;
    std::size_t number_ = 0;
};

/// Reads one address a line. False when the sink stopped it.
bool ScanPlainText(std::string_view content, ScanSink& sink);
/// Reads an RFC 4180 table whose first record is the header; the address is in column
/// `addressColumn`, a title in `nameColumn` when that is not npos.
bool ScanCsv(std::string_view content, char delimiter, std::size_t addressColumn,
             std::size_t nameColumn, ScanSink& sink);
/// Splits one CSV record starting at `offset` into its cells; moves `offset` past it and counts
/// the line breaks it crosses into `lines`.
std::vector<std::string> ReadCsvRecord(std::string_view content, char delimiter,
                                       std::size_t& offset, std::size_t& lines);
/// Reads urls.yaml documents.
bool ScanUrlsYaml(std::string_view content, ScanSink& sink);
/// Reads a Netscape bookmark file.
bool ScanBookmarkHtml(std::string_view content, ScanSink& sink);
/// Appends the UTF-8 form of the code point `code`.
void AppendUtf8(std::string& out, unsigned long code);
/// `text` with HTML character references (&amp; &#39; &#x27; and the common named ones) decoded.
std::string DecodeHtmlEntities(std::string_view text);

}  // namespace orvalis
