/*
 * Reads one address per line, trimmed of blanks and carriage returns and numbered from LineReader.
 * Blank lines and lines starting with '#' are skipped. Progress is reported after each line, and
 * the sink can stop the scan at either call.
 */
#include "exchange/site_list_scanners.h"

namespace orvalis {

bool ScanPlainText(std::string_view content, ScanSink& sink) {
    LineReader lines(content);
    std::string_view text;
    while (lines.Next(text)) {
        const std::size_t first = text.find_first_not_of(" \t\r");
        if (first != std::string_view::npos && text[first] != '#') {
            text = text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
            if (!sink.Add({lines.Number(), std::string(text), {}, {}, {}})) {
                return false;
            }
        }
        if (!sink.Reached(lines.Offset())) {
            return false;
        }
    }
    return true;
}

}  // namespace orvalis
