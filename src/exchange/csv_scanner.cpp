/*
 * Reads delimited text record by record: ReadCsvRecord splits one record into cells starting at a
 * given offset, following quoted cells across line breaks, and ScanCsv uses it to skip blank
 * records and the first non-blank one as a header, then hands each row's address and name cells to
 * the sink with the line the row began on. The offset and line count are carried by reference so
 * progress and positions stay exact.
 */
#include "exchange/site_list_scanners.h"

namespace orvalis {
namespace {

std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Advances `offset` past one record and `lines` by every line break consumed, including those
// inside quoted cells. An unquoted '\n' ends the record; the end of content ends it too and still
// adds the last cell.
std::vector<std::string> ReadCsvRecord(std::string_view content, char delimiter,
                                       std::size_t& offset, std::size_t& lines) {
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;     // inside a quoted cell
    bool wasQuoted = false;  // the current cell began with a quote
    bool ended = false;      // the record ended with a line break
    std::size_t cellStart = offset;
    while (!ended && offset < content.size()) {
        const char c = content[offset++];
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote, so "a""b" gives a"b.
            if (c == '"' && offset < content.size() && content[offset] == '"') {
                cell += '"';
                ++offset;
            } else if (c == '"') {
                quoted = false;
            } else {
                lines += c == '\n' ? 1 : 0;
                cell += c;
            }
            continue;
        }
        if (c == '"' && TrimBlanks(content.substr(cellStart, offset - 1 - cellStart)).empty() &&
            !wasQuoted) {
            // A quote opens a cell only at its start; elsewhere it is kept as it stands.
            cell.clear();
            quoted = true;
            wasQuoted = true;
        } else if (c == delimiter || c == '\n') {
            // Quoted cells keep their blanks; unquoted cells are trimmed of spaces and tabs.
            cells.push_back(wasQuoted ? cell : std::string(TrimBlanks(cell)));
            cell.clear();
            wasQuoted = false;
            cellStart = offset;
            if (c == '\n') {
                ++lines;
                ended = true;
            }
        } else if (c != '\r' || (offset < content.size() && content[offset] != '\n')) {
            if (!wasQuoted) {
                cell += c;
            }
        }
    }
    if (!ended) {
        cells.push_back(wasQuoted ? cell : std::string(TrimBlanks(cell)));
    }
    return cells;
}

bool ScanCsv(std::string_view content, char delimiter, std::size_t addressColumn,
             std::size_t nameColumn, ScanSink& sink) {
    std::size_t offset = 0;
    std::size_t lines = 0;
    bool header = true;
    while (offset < content.size()) {
        // The record's first line, counted from 1, taken before ReadCsvRecord advances `lines`
        // past any quoted line breaks.
        const std::size_t line = lines + 1;
        const std::vector<std::string> cells = ReadCsvRecord(content, delimiter, offset, lines);
        bool blank = true;
        for (const std::string& cell : cells) {
            blank = blank && cell.empty();
        }
        if (blank) {
            if (!sink.Reached(offset)) {
                return false;
            }
            continue;
        }
        // The first non-blank record is the header and is never passed on; blank records before it
        // do not count as it.
        if (header) {
            header = false;
            continue;
        }
        FoundEntry entry;
        entry.line = line;
        // Rows shorter than the chosen columns give empty cells rather than an error.
        if (addressColumn < cells.size()) {
            entry.address = cells[addressColumn];
        }
        if (nameColumn < cells.size()) {
            entry.name = cells[nameColumn];
        }
        if (!sink.Add(std::move(entry)) || !sink.Reached(offset)) {
            return false;
        }
    }
    return true;
}

}  // namespace orvalis
