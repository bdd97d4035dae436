#pragma once

#include <functional>
#include <string>

namespace orvalis {

/// Hands addresses and files to the user's desktop: the default web browser or viewer.
class DesktopShell {
   public:
    /// The desktop's answer to one request: true when it accepted it.
    using Answer = std::function<void(bool accepted)>;

    virtual ~DesktopShell() = default;

    /// Opens a web address or a local file; true when the desktop accepted the request.
    virtual bool Open(const std::string& addressOrPath) = 0;

    /// Opens a web address or a local file without waiting for the desktop; `answered` is called
    /// with its answer, later and on the requesting thread where the desktop takes its time. An
    /// answer still due when the shell ends is dropped.
    virtual void OpenThen(const std::string& addressOrPath, Answer answered) {
        const bool accepted = Open(addressOrPath);
        if (answered) {
            answered(accepted);
        }
    }
};

}  // namespace orvalis
