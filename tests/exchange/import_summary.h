#pragma once

#include <string>
#include <vector>

#include "exchange/site_list_import.h"

namespace orvalis::test {

/// Each entry of `result` as "line kind address", the kind being new, listed, duplicate or
/// "bad(problem)": a whole import compared in one assertion.
inline std::vector<std::string> Summary(const ImportResult& result) {
    std::vector<std::string> lines;
    for (const ImportEntry& entry : result.entries) {
        std::string kind;
        switch (entry.kind) {
            case ImportClass::New:
                kind = "new";
                break;
            case ImportClass::AlreadyListed:
                kind = "listed";
                break;
            case ImportClass::Duplicate:
                kind = "duplicate";
                break;
            case ImportClass::NotAnAddress:
                kind = "bad(" + entry.problem + ")";
                break;
        }
        lines.push_back(std::to_string(entry.line) + " " + kind + " " + entry.address);
    }
    return lines;
}

}  // namespace orvalis::test
