#pragma once

#include <chrono>
#include <string>

#include "alerts/desktop_shell.h"

namespace orvalis {

/// Opens addresses and files through the desktop's handler (xdg-open on Linux), and hears its
/// answer: a handler that gives up within the wait is a refusal.
class QtDesktopShell : public DesktopShell {
   public:
    /// How long a request may take before the handler counts as having accepted it.
    static constexpr std::chrono::milliseconds kHandlerWait{3000};

    /// A shell whose requests go to the program `handler`, looked up in PATH.
    explicit QtDesktopShell(std::string handler = "xdg-open",
                            std::chrono::milliseconds wait = kHandlerWait);

    bool Open(const std::string& addressOrPath) override;

   private:
    std::string handler_;
    std::chrono::milliseconds wait_;
};

}  // namespace orvalis
