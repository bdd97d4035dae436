/*
 * Checks that ExitCodeForOutcomes lets the worst site outcome of a pass set the exit code, and
 * that the command-line failure codes keep the sysexits values 64, 65 and 66.
 */
#include "exchange/check_exit_code.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvalis {
namespace {

TEST(CheckExitCode, TheWorstOutcomeOfThePassDecides) {
    using O = SiteOutcome;
    struct Case {
        std::vector<SiteOutcome> outcomes;
        int code;
    };
    // Order inside a list never matters: no connection (3) outranks a failure (2), which outranks
    // a change (1), and an empty pass gives 0 like an all-Ok one.
    const std::vector<Case> cases = {
        {{}, 0},
        {{O::Ok, O::Ok}, 0},
        {{O::Ok, O::Changed, O::Ok}, 1},
        {{O::Changed, O::Failed}, 2},
        {{O::Failed, O::Changed}, 2},
        {{O::Ok, O::Failed, O::Ok}, 2},
        {{O::Failed, O::NoConnection, O::Changed}, 3},
        {{O::NoConnection, O::Ok}, 3},
        {{O::Changed, O::Failed, O::Ok, O::NoConnection}, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(ExitCodeForOutcomes(c.outcomes)), c.code)
            << "outcomes: " << c.outcomes.size();
    }
}

TEST(CheckExitCode, CommandLineFailuresUseTheSysexitsNumbers) {
    EXPECT_EQ(static_cast<int>(CheckExitCode::Usage), 64);
    EXPECT_EQ(static_cast<int>(CheckExitCode::DataError), 65);
    EXPECT_EQ(static_cast<int>(CheckExitCode::MissingFile), 66);
}

}  // namespace
}  // namespace orvalis
