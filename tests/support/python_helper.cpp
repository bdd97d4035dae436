#include "support/python_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/child_process.h"

namespace orvalis::test {
namespace {

// Reads the child's first line, waiting at most `timeout`; empty on time-out or end of output.
std::string ReadLine(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            return {};
        }
        char c;
        if (read(fd, &c, 1) != 1) {
            return {};
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

// The Debian interpreter first: another python3 earlier on PATH may lack the system packages.
std::string Interpreter() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// The folder comes from the build, not from __FILE__, which a compiler cache may have made
// relative to the build folder.
std::string ScriptPath(const std::string& script) {
    return (std::filesystem::path(ORVALIS_TEST_SUPPORT_DIR) / script).string();
}

}  // namespace

PythonHelper::PythonHelper(std::chrono::milliseconds stopTime) : stopTime_(stopTime) {}

PythonHelper::~PythonHelper() { Stop(); }

void PythonHelper::Stop() {
    if (toChild_ >= 0) {
        close(toChild_);  // the script stops when its input ends
    }
    toChild_ = -1;
    if (child_ > 0) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + stopTime_;
        bool gone = false;
        while (!(gone = waitpid(child_, &status, WNOHANG) != 0) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!gone) {
            kill(child_, SIGKILL);
            waitpid(child_, &status, 0);
        }
    }
    child_ = -1;
}

PythonHelper::Start PythonHelper::Launch(const std::string& script,
                                         const std::vector<std::string>& arguments,
                                         const std::string& ready,
                                         std::chrono::milliseconds timeout, std::string& line,
                                         std::string& why) {
    const std::string interpreter = Interpreter();
    const std::string path = ScriptPath(script);
    // -B: no byte-code files next to the scripts in the source tree.
    std::vector<char*> argv = {const_cast<char*>(interpreter.c_str()), const_cast<char*>("-B"),
                               const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        why = "no pipe";
        return Start::Failed;
    }
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        why = "no pipe";
        return Start::Failed;
    }
    child_ = fork();
    if (child_ == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    toChild_ = input[1];
    if (child_ < 0) {
        close(output[0]);
        why = "fork failed";
        return Start::Failed;
    }
    line = ReadLine(output[0], timeout);
    close(output[0]);
    if (line.rfind(ready, 0) == 0) {
        return Start::Running;
    }
    if (line.rfind("MISSING", 0) == 0) {
        why = line;
        return Start::Missing;
    }
    // No line at all: an interpreter that could not be started exits with 127.
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 20 && (done = waitpid(child_, &status, WNOHANG)) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (done == child_) {
        child_ = -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
            why = "python3 is not installed";
            return Start::Missing;
        }
    }
    why = line.empty() ? script + " did not start" : script + " said: " + line;
    return Start::Failed;
}

std::string RunPythonHelper(const std::string& script, const std::vector<std::string>& arguments) {
    // -B: no byte-code files next to the scripts in the source tree.
    std::vector<std::string> argv = {Interpreter(), "-B", ScriptPath(script)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int status = 0;
    return RunProgram(argv, &status);
}

}  // namespace orvalis::test
