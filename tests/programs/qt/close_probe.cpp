// Runs the main window with a checking thread that never stops, closes it and ends as the
// program ends: prints "closed" once the close has returned, then returns from main.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <future>

#include "support/qt/main_window_parts.h"

namespace orvalis {
namespace {

int Run(int argc, char** argv) {
    QApplication app(argc, argv);
    std::promise<void> entered;
    std::atomic<bool> enteredOnce{false};
    // Never set: the probe is deaf to the stop for as long as the process lives.
    std::promise<void> never;
    const std::shared_future<void> unreleased = never.get_future().share();
    CheckerNetwork stuck = test::QuietNetwork();
    stuck.probePage = [&entered, &enteredOnce, unreleased](const std::string&, FingerprintWords&,
                                                           const ProbeContext&) {
        if (!enteredOnce.exchange(true)) {
            entered.set_value();
        }
        unreleased.wait();
        return ProbeUnchanged;
    };
    test::MainWindowParts parts;
    parts.threadWait = std::chrono::milliseconds(200);
    parts.StoreProfile({"http://a.test/"});
    parts.Make(std::move(stuck));
    if (!parts.Initialize(CommandLine{})) {
        return 1;
    }
    entered.get_future().wait();
    parts.dialog->close();
    std::printf("closed\n");
    std::fflush(stdout);
    EndNowIfThreadsRemain(*parts.closeSequence, 0);
    return 4;  // reached only when the checker ended after all
}

}  // namespace
}  // namespace orvalis

int main(int argc, char** argv) { return orvalis::Run(argc, argv); }
