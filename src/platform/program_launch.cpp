#include "platform/program_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace orvalis {
namespace {

using Clock = std::chrono::steady_clock;

pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return -1;
    }
    pid_t pid = -1;
    if (posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// waitpid that carries on through signals; the child's pid once it has ended, 0 while it runs.
pid_t Reap(pid_t pid, int& status, int options) {
    pid_t ended;
    do {
        ended = ::waitpid(pid, &status, options);
    } while (ended < 0 && errno == EINTR);
    return ended;
}

// A child left running must still be reaped when it ends, or it would linger as a zombie for
// the rest of the run.
void ReapLater(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            Reap(pid, status, 0);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the zombie is the lesser harm than waiting here.
    }
}

}  // namespace

LaunchOutcome LaunchProgram(const std::string& program, const std::vector<std::string>& arguments,
                            std::chrono::milliseconds wait) {
    const pid_t pid = Spawn(program, arguments);
    if (pid <= 0) {
        return LaunchOutcome::Failed;
    }

    const Clock::time_point deadline = Clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    int status = 0;
    for (;;) {
        const pid_t ended = Reap(pid, status, WNOHANG);
        if (ended == pid) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? LaunchOutcome::Succeeded
                                                                 : LaunchOutcome::Failed;
        }
        // Someone else reaped it (a SIGCHLD handler set to ignore): its outcome is unknown.
        if (ended < 0) {
            return LaunchOutcome::StillRunning;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    ReapLater(pid);
    return LaunchOutcome::StillRunning;
}

}  // namespace orvalis
