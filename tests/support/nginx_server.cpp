/*
 * Runs a real nginx as a child process whose configuration, logs, pid file and temporary files all
 * live in one folder of its own. Start writes nginx.conf around the caller's server blocks,
 * launches nginx in the foreground with no master process, and waits until each listed port
 * accepts a connection or 20 seconds pass; on failure it puts the error log into the message and
 * stops nginx. Stop and the destructor end nginx by releasing the ChildProcess object. FreePort
 * and Accepts probe ports with sockets they close at once.
 */
#include "support/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/read_file.h"

namespace orvalis::test {

namespace {

// A successful connect means something listens on address and port; the socket is closed straight
// away, so nothing is sent.
bool Accepts(const std::string& address, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    close(fd);
    return connected;
}

}  // namespace

// Creates the document root and the folder that every temporary path in nginx.conf points at,
// before any Start.
NginxServer::NginxServer() {
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(folder_.Path() / "temp");
}

// The first of the two usual install paths that can be run; an empty string when neither exists.
std::string NginxServer::Program() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
        if (access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

// Binds port 0 so the kernel picks a free port, reads it back and closes the socket; 0 when the
// socket or bind fails. The port is only known to be free at that moment.
std::uint16_t NginxServer::FreePort(const std::string& address) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in where{};
    where.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    socklen_t size = sizeof where;
    std::uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&where), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size) == 0) {
        port = ntohs(where.sin_port);
    }
    close(fd);
    return port;
}

bool NginxServer::Start(const std::string& serverBlocks, const std::string& address,
                        const std::vector<std::uint16_t>& ports, std::string& error) {
    const std::filesystem::path& base = folder_.Path();
    const std::string prefix = base.string();
    // One process that never changes its user: as root nginx would hand its temporary folder to
    // "nobody", a user that a private user namespace does not have.
    const std::string user = geteuid() == 0 ? "user root root;\n" : "";
    // Lines of the "probe" log read like 8080 "GET / HTTP/1.1" HTTP/1.1 200, which AccessLog
    // returns for tests to inspect. "daemon off" keeps nginx as the child that was started, and
    // "absolute_redirect off" makes it send relative Location headers.
    std::ofstream(base / "nginx.conf") << "daemon off;\n"
                                       << "master_process off;\n"
                                       << user << "worker_processes 1;\n"
                                       << "pid " << prefix << "/nginx.pid;\n"
                                       << "error_log " << prefix << "/error.log warn;\n"
                                       << "events { worker_connections 64; }\n"
                                       << "http {\n"
                                       << "    default_type text/html;\n"
                                       << "    absolute_redirect off;\n"
                                       << "    log_format probe '$server_port \"$request\" "
                                          "$server_protocol $status';\n"
                                       << "    access_log " << prefix << "/access.log probe;\n"
                                       << "    client_body_temp_path " << prefix << "/temp;\n"
                                       << "    proxy_temp_path " << prefix << "/temp;\n"
                                       << "    fastcgi_temp_path " << prefix << "/temp;\n"
                                       << "    uwsgi_temp_path " << prefix << "/temp;\n"
                                       << "    scgi_temp_path " << prefix << "/temp;\n"
                                       << serverBlocks << "}\n";
    // -p sets the prefix and -e sends errors to error.log even before the configuration is read,
    // so a rejected configuration still leaves a reason for Start to report.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{Program(), "-p", prefix + "/", "-c", prefix + "/nginx.conf", "-e",
                                 prefix + "/error.log"},
        std::vector<std::string>{});
    if (!process_->Started()) {
        error = "nginx did not start";
        return false;
    }
    // nginx binds its ports before it serves; a configuration it refuses makes it exit at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ports are checked in order and ready moves on only after the current one accepts, so ready
    // equal to the count means every port answered once; an empty list succeeds at once.
    std::size_t ready = 0;
    while (ready < ports.size() && std::chrono::steady_clock::now() < deadline) {
        if (Accepts(address, ports[ready])) {
            ++ready;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (ready == ports.size()) {
        return true;
    }
    // The log is read before Stop, so the message holds what nginx wrote up to that point.
    error = "nginx did not come up: " + ReadFile(base / "error.log");
    Stop();
    return false;
}

void NginxServer::Stop() {
    // Without a master process nginx is this one process: killing and reaping it ends it all.
    process_.reset();
}

NginxServer::~NginxServer() { Stop(); }

std::string NginxServer::AccessLog() const { return ReadFile(folder_.Path() / "access.log"); }

}  // namespace orvalis::test
