#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace orvalis {

/// How a program started by LaunchProgram fared in the time it was given.
enum class LaunchOutcome {
    Succeeded,     ///< it ended with exit code 0
    Failed,        ///< it could not be started, or it ended with another code or by a signal
    StillRunning,  ///< it was still running; it goes on unwatched and is reaped when it ends
};

/// Starts `program` (looked up in PATH when it holds no '/') with `arguments`, reading from
/// /dev/null, and waits up to `wait` for it to end. A program that outlives the wait is left
/// running: a launcher may stay in the foreground for as long as the browser it started.
LaunchOutcome LaunchProgram(const std::string& program, const std::vector<std::string>& arguments,
                            std::chrono::milliseconds wait);

}  // namespace orvalis
