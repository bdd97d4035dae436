#pragma once

#include <functional>
#include <string>

namespace orvalis {

/// Receives each problem an operation meets, worded for the user, in the order they happen; it
/// may be called after the operation returned (once the desktop or a server answers). Plain code
/// only reports problems; the window decides how to show them. Empty: nobody wants to hear.
using ProblemReport = std::function<void(const std::string& problem)>;

/// Hands `problem` to `report` when someone listens.
inline void Tell(const ProblemReport& report, const std::string& problem) {
    if (report) {
        report(problem);
    }
}

}  // namespace orvalis
