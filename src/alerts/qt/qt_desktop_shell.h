#pragma once

#include <QObject>
#include <chrono>
#include <memory>
#include <string>

#include "alerts/desktop_shell.h"

namespace orvalis {

/// Opens addresses and files through the desktop's handler (xdg-open on Linux), and hears its
/// answer: a handler that gives up within the wait is a refusal.
class QtDesktopShell : public DesktopShell {
   public:
    /// How long a request may take before the handler counts as having accepted it.
    static constexpr std::chrono::milliseconds kHandlerWait{3000};

    /// A shell whose requests go to the program `handler`, looked up in PATH. Answers to OpenThen
    /// come back on the thread that creates the shell.
    explicit QtDesktopShell(std::string handler = "xdg-open",
                            std::chrono::milliseconds wait = kHandlerWait);
    /// Drops the answers still due; the handlers already started go on.
    ~QtDesktopShell() override;

    /// Waits for the handler's answer on the calling thread.
    bool Open(const std::string& addressOrPath) override;
    /// The handler is waited for on a thread of its own; the answer comes back as a queued call.
    void OpenThen(const std::string& addressOrPath, Answer answered) override;

   private:
    struct Relay;

    std::string handler_;
    std::chrono::milliseconds wait_;
    std::unique_ptr<QObject> home_;
    std::shared_ptr<Relay> relay_;
};

}  // namespace orvalis
