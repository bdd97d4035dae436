#pragma once

#include <functional>
#include <string>
#include <vector>

#include "alerts/problem_report.h"

namespace orvalis::test {

/// Records every problem an operation reports, in order. Hands itself over wherever a
/// ProblemReport is asked for; the reports reach this object, never a copy.
class RecordingProblems {
   public:
    /// One problem as it was reported.
    struct Shown {
        std::string text;  ///< the problem's words
    };

    operator ProblemReport() {  // NOLINT(google-explicit-constructor): stands in for the report
        return [this](const std::string& problem) {
            shown.push_back({problem});
            if (onShow) {
                onShow(shown.back());
            }
        };
    }

    std::vector<Shown> shown;                  ///< every problem, in order
    std::function<void(const Shown&)> onShow;  ///< runs as each problem is reported
};

}  // namespace orvalis::test
