#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace orvalis::test {

/// A Python script of tests/support/ run as a child process for as long as this object lives.
/// The script announces itself with one line on its standard output and ends when its standard
/// input closes.
class PythonHelper {
   public:
    /// How starting it went.
    enum class Start { Running, Missing, Failed };

    /// A helper that is given `stopTime` to end on its own before it is killed.
    explicit PythonHelper(std::chrono::milliseconds stopTime = std::chrono::seconds(5));
    /// Stops the script as Stop does.
    ~PythonHelper();
    PythonHelper(const PythonHelper&) = delete;
    PythonHelper& operator=(const PythonHelper&) = delete;

    /// Starts `script` (a file name in tests/support/) with `arguments` and reads its first line
    /// into `line`, waiting at most `timeout`. Running when the line starts with `ready`, Missing
    /// when it starts with "MISSING" or python3 cannot be run; `why` explains anything but Running.
    Start Launch(const std::string& script, const std::vector<std::string>& arguments,
                 const std::string& ready, std::chrono::milliseconds timeout, std::string& line,
                 std::string& why);

    /// Closes the script's input and waits for it to end; kills it when it takes too long.
    void Stop();

   private:
    std::chrono::milliseconds stopTime_;
    pid_t child_ = -1;
    int toChild_ = -1;
};

/// Runs `script` (a file name in tests/support/) with `arguments` to its end and returns its
/// standard output.
std::string RunPythonHelper(const std::string& script, const std::vector<std::string>& arguments);

}  // namespace orvalis::test
