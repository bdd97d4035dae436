/*
 * Makes a non-root test program run as root inside its own user, network and mount namespaces by
 * re-executing itself under unshare, and records the outcome in an environment variable. The
 * variable holds "inside" in the re-executed program, or "refused: " plus a reason, which child
 * test processes inherit so they do not retry. EnterPrivateNamespace first probes with /bin/true,
 * so a refusal is found without replacing the process. NamespaceRefusal turns the variable into a
 * message.
 */
#include "support/private_namespace.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "support/child_process.h"

namespace orvalis::test {

namespace {

// Tells the program run again inside the namespace that it is there, or every later test
// process why there is none.
constexpr const char* kMarker = "ORVALIS_TEST_NAMESPACE";
constexpr std::string_view kInside = "inside";
constexpr std::string_view kRefused = "refused: ";
constexpr const char* kUnshare = "/usr/bin/unshare";

std::string Marker() {
    const char* value = std::getenv(kMarker);
    return value == nullptr ? std::string() : std::string(value);
}

// Overwrites any earlier value, so the latest reason is what children inherit.
void Refuse(const std::string& why) { setenv(kMarker, (std::string(kRefused) + why).c_str(), 1); }

// A fresh network namespace starts with its loopback interface down.
bool LoopbackUp(std::string& error) {
    // The datagram socket serves only as a handle for the interface ioctls.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    ifreq request{};
    // Copying at most IFNAMSIZ-1 bytes into the zeroed request keeps the name terminated.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads the current flags first, so OR-ing in up and running keeps the others.
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!up) {
        error = std::strerror(errno);
    }
    close(fd);
    return up;
}

const std::vector<std::string>& UnshareArguments() {
    // --map-root-user maps the caller to uid 0 inside, so the re-executed program sees geteuid()
    // == 0.
    static const std::vector<std::string> arguments = {kUnshare, "--user", "--map-root-user",
                                                       "--net", "--mount"};
    return arguments;
}

// Whether this machine lets this user make the namespace; its complaint when not.
std::string TryUnshare() {
    if (access(kUnshare, X_OK) != 0) {
        return std::string(kUnshare) + " is missing (Debian package util-linux)";
    }
    std::vector<std::string> probe = UnshareArguments();
    probe.push_back("/bin/true");
    int status = 0;
    std::string errors;
    RunProgram(probe, &status, {}, &errors);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return {};
    }
    // Trailing newlines are dropped so the reason fits on one line of the refusal message.
    while (!errors.empty() && errors.back() == '\n') {
        errors.pop_back();
    }
    return errors.empty() ? "unshare failed" : errors;
}

}  // namespace

void EnterPrivateNamespace(char** argv) {
    const std::string marker = Marker();
    // Only the re-executed program, marked inside, brings loopback up. A real root leaves the
    // host's interfaces alone.
    if (geteuid() == 0) {
        std::string error;
        if (marker == kInside && !LoopbackUp(error)) {
            std::fprintf(stderr, "cannot bring the loopback interface up: %s\n", error.c_str());
        }
        return;
    }
    // A parent already failed and passed its reason down, so the probe is not repeated.
    if (marker.starts_with(kRefused)) {
        return;
    }
    const std::string refused = TryUnshare();
    if (!refused.empty()) {
        Refuse(refused);
        return;
    }
    std::error_code error;
    // /proc/self/exe names the running binary regardless of what argv[0] says.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        Refuse("cannot find this program: " + error.message());
        return;
    }
    std::vector<std::string> command = UnshareArguments();
    // "--" ends unshare's own options, so test arguments starting with a dash reach the program.
    command.push_back("--");
    command.push_back(self.string());
    for (char** argument = argv + 1; *argument != nullptr; ++argument) {
        command.push_back(*argument);
    }
    std::vector<char*> pointers;
    for (std::string& part : command) {
        pointers.push_back(part.data());
    }
    pointers.push_back(nullptr);
    // Set before execv so the program started under unshare finds the marker.
    setenv(kMarker, std::string(kInside).c_str(), 1);
    // execv replaces the process, so any stdio output still buffered would be lost.
    std::fflush(nullptr);
    execv(kUnshare, pointers.data());
    // execv returns only when it failed.
    Refuse(std::string("cannot run ") + kUnshare + ": " + std::strerror(errno));
}

std::string NamespaceRefusal() {
    if (geteuid() == 0) {
        return {};
    }
    const std::string marker = Marker();
    if (marker.starts_with(kRefused)) {
        return "needs root, or a user and network namespace of its own, which this machine "
               "refuses: " +
               marker.substr(kRefused.size());
    }
    // No marker at all means EnterPrivateNamespace never ran in this process or its parents.
    return "needs root, or a user and network namespace of its own (started without "
           "EnterPrivateNamespace)";
}

}  // namespace orvalis::test
