#include "exchange/site_list_scanners.h"

namespace orvalis {

bool ScanPlainText(std::string_view content, ScanSink& sink) {
    std::size_t offset = 0;
    std::size_t line = 0;
    while (offset < content.size()) {
        ++line;
        std::size_t end = content.find('\n', offset);
        if (end == std::string_view::npos) {
            end = content.size();
        }
        std::string_view text = content.substr(offset, end - offset);
        offset = end + 1;
        const std::size_t first = text.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || text[first] == '#') {
            if (!sink.Reached(offset)) {
                return false;
            }
            continue;
        }
        text = text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
        if (!sink.Add({line, std::string(text), {}, {}, {}}) || !sink.Reached(offset)) {
            return false;
        }
    }
    return true;
}

}  // namespace orvalis
