#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace orvalis::test {

/// A real nginx, started as a child of the test with a configuration, prefix, pid file and logs
/// of its own in a temporary folder, listening only on loopback ports it is given. Stopped (and
/// waited for) when the object goes.
class NginxServer {
   public:
    /// Makes the folders; nginx starts only with Start.
    NginxServer();
    /// The nginx program, or empty when none is installed.
    static std::string Program();

    /// A folder the configuration can serve files from; write them before Start.
    const std::filesystem::path& Root() const { return root_; }
    /// A free TCP port on `address`, for a listen directive.
    static std::uint16_t FreePort(const std::string& address);

    /// Starts nginx with `serverBlocks` (the text inside the http block, after the common
    /// settings) and waits until every port of `ports` on `address` accepts connections. False,
    /// with the reason in `error`, when it did not come up in a generous time.
    bool Start(const std::string& serverBlocks, const std::string& address,
               const std::vector<std::uint16_t>& ports, std::string& error);
    /// Ends nginx; also done by the destructor.
    void Stop();
    ~NginxServer();

    /// The access log so far (one line per request: port, request line, protocol, status).
    std::string AccessLog() const;

   private:
    TempDir folder_;
    std::filesystem::path root_ = folder_.Path() / "html";
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace orvalis::test
