// A small HTTP/1.1 server for the tests: long because it scripts statuses, delays, redirects
// and dropped connections per path.
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace orvalis::test {

namespace {

// Maps the statuses the tests script to their standard reason phrase; any other number gets the
// word "Status", so the status line stays well formed whatever status a test chooses.
const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Lowers only ASCII A to Z and passes every other byte through, which is enough for matching the
// "connection: close" header in any capitalisation.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Size of each send or chunk for a repeated or endless body that sets no pieceSize of its own: 64
// KiB.
constexpr std::size_t kDefaultPiece = 64 * 1024;

}  // namespace

HttpResponse HttpResponse::Ok(std::string body) { return Status(200, std::move(body)); }

HttpResponse HttpResponse::Status(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// A redirect has only a Location header and an empty body, so it goes out with Content-Length: 0
// unless the test adds more.
HttpResponse HttpResponse::Redirect(std::string location, int status) {
    HttpResponse response;
    response.status = status;
    response.headers.emplace_back("Location", std::move(location));
    return response;
}

HttpTestServer::HttpTestServer(std::string address, std::uint16_t port)
    : address_(std::move(address)) {
    // The pipe is the stop signal: Stop writes one byte that nothing reads, so from then on every
    // poll watching wakeRead_, in the accept thread and each connection thread alike, returns at
    // once.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];

    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    // SO_REUSEADDR lets a fixed port be bound again while an earlier server's connections still
    // linger.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (listenFd_ < 0 || inet_pton(AF_INET, address_.c_str(), &local.sin_addr) != 1 ||
        bind(listenFd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(listenFd_, 64) != 0) {
        const std::string reason = std::strerror(errno);
        if (listenFd_ >= 0) {
            close(listenFd_);
        }
        close(wakeRead_);
        close(wakeWrite_);
        throw std::runtime_error("cannot listen on " + address_ + ":" + std::to_string(port) +
                                 ": " + reason);
    }
    // With port 0 the kernel picks the port at bind; reading the address back is how port_, and so
    // Url(), learns the real number.
    socklen_t length = sizeof local;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
    // The accept thread starts last, once every member it reads is set; a throw above leaves no
    // thread and no open descriptor.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() { Stop(); }

std::string HttpTestServer::HostPort() const {
    return port_ == 80 ? address_ : address_ + ":" + std::to_string(port_);
}

std::string HttpTestServer::Url(const std::string& path) const {
    return "http://" + HostPort() + path;
}

void HttpTestServer::Serve(const std::string& path, HttpResponse response) {
    ServeSequence(path, {std::move(response)});
}

// Replacing a path's script also zeroes its request count, so RequestCount covers only requests
// made after this call; lastRequest keeps its old text until the next request.
void HttpTestServer::ServeSequence(const std::string& path, std::vector<HttpResponse> responses) {
    std::lock_guard lock(mutex_);
    Script& script = scripts_[path];
    script.responses = std::move(responses);
    script.requests = 0;
}

int HttpTestServer::RequestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto found = scripts_.find(path);
    return found == scripts_.end() ? 0 : found->second.requests;
}

std::string HttpTestServer::LastRequest(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto found = scripts_.find(path);
    return found == scripts_.end() ? std::string() : found->second.lastRequest;
}

int HttpTestServer::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

// Under the lock it marks stopping and shuts down every open connection so blocked reads return,
// then wakes the polls and joins the accept thread, so no new connection thread can appear before
// the rest are joined. A second call returns at once, so the destructor after an explicit Stop
// does nothing.
void HttpTestServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
        for (int fd : openFds_) {
            shutdown(fd, SHUT_RDWR);
        }
    }
    const char wake = 1;
    [[maybe_unused]] ssize_t written = write(wakeWrite_, &wake, 1);
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    // The threads are joined outside the lock because each connection thread takes mutex_ on its
    // way out and would deadlock against a joiner holding it.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(connectionThreads_);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Descriptors are closed only after every thread has been joined, so no thread polls a closed
    // or reused descriptor.
    close(listenFd_);
    close(wakeRead_);
    close(wakeWrite_);
}

bool HttpTestServer::Stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

// Waits on the listening socket and the wake pipe together; a readable wake pipe ends the loop
// even with connections still queued. An interrupted poll loops again, any other poll error ends
// the loop, and a failed accept is skipped.
void HttpTestServer::AcceptLoop() {
    while (true) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Without coalescing of small writes, the pieces and piece delays a test scripts reach the
        // client as separate timed writes.
        int noDelay = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        std::lock_guard lock(mutex_);
        // A connection accepted after Stop has run its shutdown pass would be missed by it, so it
        // is closed here instead of getting a thread.
        if (stopping_) {
            close(fd);
            return;
        }
        // Joins the threads of connections that have ended, so a long run keeps few threads.
        for (std::thread::id id : finishedThreads_) {
            auto done =
                std::find_if(connectionThreads_.begin(), connectionThreads_.end(),
                             [id](const std::thread& thread) { return thread.get_id() == id; });
            if (done == connectionThreads_.end()) {
                continue;
            }
            done->join();
            connectionThreads_.erase(done);
        }
        finishedThreads_.clear();
        // connections_ counts every accepted connection over the server's life, letting a test
        // tell whether a client reused a kept-alive one.
        ++connections_;
        openFds_.push_back(fd);
        // The descriptor joins openFds_ under the same lock before its thread starts, so any later
        // Stop shuts it down.
        connectionThreads_.emplace_back([this, fd] { ServeConnection(fd); });
    }
}

// Serves requests on one connection in turn until the client closes, the wake pipe fires, the
// request line is malformed, the answer ends the connection or the client asked to close; then it
// closes the socket and records its thread id for AcceptLoop to join.
void HttpTestServer::ServeConnection(int fd) {
    std::string pending;
    bool keepOpen = true;
    while (keepOpen) {
        std::size_t headEnd;
        // headEnd is set by the loop condition, so it is still npos exactly when a break left the
        // head incomplete.
        while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) {
                break;
            }
            if (fds[1].revents != 0) {
                break;
            }
            char buffer[4096];
            ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
        }
        if (headEnd == std::string::npos) {
            break;
        }
        // The head keeps the last header's CRLF and the erase drops the whole blank line: for "GET
        // /a HTTP/1.1\r\nHost: x\r\n\r\n" the head ends at "Host: x\r\n". Bytes after the blank
        // line stay in pending for the next request.
        const std::string head = pending.substr(0, headEnd + 2);
        pending.erase(0, headEnd + 4);

        // The target is the text between the first two spaces, so "GET /a?b HTTP/1.1" gives path
        // "/a?b" and a query string is part of the scripted path.
        const std::size_t methodEnd = head.find(' ');
        const std::size_t targetEnd = head.find(' ', methodEnd + 1);
        if (methodEnd == std::string::npos || targetEnd == std::string::npos) {
            break;
        }
        const std::string method = head.substr(0, methodEnd);
        const std::string path = head.substr(methodEnd + 1, targetEnd - methodEnd - 1);

        const HttpResponse response = NextResponse(path, head);
        keepOpen = Answer(fd, response, method == "HEAD") &&
                   Lower(head).find("connection: close") == std::string::npos;
        std::lock_guard lock(mutex_);
        // Balances the raise in NextResponse after each answer, whether or not the connection
        // stays open.
        --atOnce_;
    }
    // Closing and removing the descriptor under one lock keeps Stop from shutting down a number
    // that was closed and already reused.
    std::lock_guard lock(mutex_);
    close(fd);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    finishedThreads_.push_back(std::this_thread::get_id());
}

// Sends the answer after its delay; false when the connection must not serve another request.
bool HttpTestServer::Answer(int fd, const HttpResponse& response, bool headRequest) {
    // The delay count is used as milliseconds by poll, which watches only the wake pipe; any
    // result but a timeout abandons the request and the connection.
    if (response.delay.count() > 0) {
        pollfd fds[1] = {{wakeRead_, POLLIN, 0}};
        if (poll(fds, 1, static_cast<int>(response.delay.count())) != 0) {
            return false;
        }
    }
    if (response.neverAnswer) {
        HoldOpen(fd);
        return false;
    }
    return SendResponse(fd, response, headRequest);
}

// The peak number of requests counted between NextResponse and the end of their answer at the same
// moment, across all connections.
int HttpTestServer::MostAtOnce() const {
    std::lock_guard lock(mutex_);
    return mostAtOnce_;
}

// Also counts the request as being answered from now on.
HttpResponse HttpTestServer::NextResponse(const std::string& path, const std::string& head) {
    std::lock_guard lock(mutex_);
    mostAtOnce_ = std::max(mostAtOnce_, ++atOnce_);
    Script& script = scripts_[path];
    const int index = script.requests++;
    script.lastRequest = head;
    if (script.responses.empty()) {
        return HttpResponse::Status(404, "");
    }
    const std::size_t last = script.responses.size() - 1;
    return script.responses[std::min(static_cast<std::size_t>(index), last)];
}

// Returns true when the connection may serve another request.
bool HttpTestServer::SendResponse(int fd, const HttpResponse& response, bool headRequest) {
    // A repeated or endless body with no text repeats "x". With repeatTo 10 and body "ab", total
    // is 10 and the body sent is "ababababab"; an endless body's total is UINT64_MAX.
    const std::string pattern =
        (response.repeatTo > 0 || response.endless) && response.body.empty() ? "x" : response.body;
    const std::uint64_t total = response.endless        ? UINT64_MAX
                                : response.repeatTo > 0 ? response.repeatTo
                                                        : pattern.size();
    // closeAfter and stallAfter cut the bytes sent below total while Content-Length still
    // announces total: a 100-byte body with closeAfter 40 announces 100, sends 40 and closes.
    std::uint64_t limit = total;
    if (response.closeAfter) {
        limit = std::min<std::uint64_t>(limit, *response.closeAfter);
    }
    if (response.stallAfter) {
        limit = std::min<std::uint64_t>(limit, *response.stallAfter);
    }
    const bool closes = response.endless || response.closeAfter || response.stallAfter;

    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       ReasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
    }
    // An endless body that is not chunked gets neither header, so it ends only when the connection
    // does.
    if (response.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (!response.endless) {
        head += "Content-Length: " + std::to_string(total) + "\r\n";
    }
    if (closes) {
        head += "Connection: close\r\n";
    }
    head += "\r\n";
    if (!SendAll(fd, head.data(), head.size())) {
        return false;
    }
    // A HEAD request gets the head alone, with the Content-Length the body would have had.
    if (headRequest) {
        return !closes;
    }

    const bool repeating = response.repeatTo > 0 || response.endless;
    const std::size_t piece = response.pieceSize > 0 ? response.pieceSize
                              : repeating            ? kDefaultPiece
                                                     : std::max<std::size_t>(pattern.size(), 1);
    // A repeated pattern is laid out past one piece, so any piece is a contiguous slice of it.
    std::string cycle;
    // The cycle holds at least piece plus one pattern, so piece bytes read from offset sent %
    // pattern.size() never run past its end. Pattern "abc", piece 4: cycle grows to "abcabcabc" (9
    // ≥ 7); at sent 5 the slice starts at offset 2 and reads "cabc".
    if (repeating) {
        while (cycle.size() < piece + pattern.size()) {
            cycle += pattern;
        }
    }

    std::uint64_t sent = 0;
    bool first = true;
    while (sent < limit) {
        if (!first && response.pieceDelay.count() > 0) {
            pollfd fds[1] = {{wakeRead_, POLLIN, 0}};
            if (poll(fds, 1, static_cast<int>(response.pieceDelay.count())) != 0) {
                return false;
            }
        }
        first = false;
        // size is the piece as the full body would have it and allowed is what the cut leaves:
        // with piece 10 and closeAfter 4 a chunked answer sends the size line "a\r\n" and 4 bytes
        // with no closing CRLF, so the chunk is visibly incomplete.
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece, total - sent));
        const std::size_t allowed =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, limit - sent));
        const char* data = repeating ? cycle.data() + sent % pattern.size() : pattern.data() + sent;
        if (response.chunked) {
            char sizeLine[32];
            const int length = std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", size);
            std::string frame(sizeLine, static_cast<std::size_t>(length));
            frame.append(data, allowed);
            if (allowed == size) {
                frame += "\r\n";
            }
            if (!SendAll(fd, frame.data(), frame.size())) {
                return false;
            }
        } else if (!SendAll(fd, data, allowed)) {
            return false;
        }
        sent += allowed;
    }
    // When the cut left bytes unsent, stallAfter holds the connection open and silent instead of
    // closing; if stallAfter is at least total, everything went out and the connection closes.
    if (response.stallAfter && sent < total) {
        HoldOpen(fd);
        return false;
    }
    if (closes) {
        return false;
    }
    // The zero-length last chunk ends a chunked body only on a connection that stays open.
    if (response.chunked && !SendAll(fd, "0\r\n\r\n", 5)) {
        return false;
    }
    return true;
}

// MSG_NOSIGNAL turns a write to a departed client into an error return instead of SIGPIPE.
// Stopping is checked after every partial send, so a large body ends promptly once Stop begins.
bool HttpTestServer::SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t put = send(fd, data, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0 || Stopping()) {
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// Keeps the connection open, reading and discarding, until the client leaves or the server stops.
void HttpTestServer::HoldOpen(int fd) {
    while (true) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        char buffer[1024];
        if (recv(fd, buffer, sizeof buffer, 0) <= 0) {
            return;
        }
    }
}

}  // namespace orvalis::test
