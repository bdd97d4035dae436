#include "shell/qt/session_end.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "shell/qt/close_sequence.h"

namespace orvalis {

namespace {

constexpr int kCaught[] = {SIGTERM, SIGHUP};

// The signal handler only writes a byte here; the notifier reads it on the window's thread.
int signalPipe[2] = {-1, -1};
struct sigaction previous[std::size(kCaught)];

// The step for a process ended through exit(), and whether the hook is registered at all
// (atexit has no way back, so the hook stays and finds nothing to do).
std::function<void()>* lastStep = nullptr;
bool exitHookRegistered = false;

extern "C" void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = saved;
}

extern "C" void OnExit() {
    if (lastStep) {
        std::function<void()> step = std::move(*lastStep);
        delete lastStep;
        lastStep = nullptr;
        if (step) {
            step();
        }
    }
}

}  // namespace

SessionEnd::SessionEnd(QObject* parent) : QObject(parent) {
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &SessionEnd::ReadSignals);
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kCaught); ++i) {
            sigaction(kCaught[i], &action, &previous[i]);
        }
    }
#ifndef QT_NO_SESSIONMANAGER
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Asked to save at the end of the session: the data is saved by ending in order.
        connect(app, &QGuiApplication::commitDataRequest, this, &SessionEnd::EndRequested,
                Qt::DirectConnection);
    }
#endif
}

SessionEnd::~SessionEnd() {
    delete lastStep;
    lastStep = nullptr;
    if (notifier_) {
        for (std::size_t i = 0; i < std::size(kCaught); ++i) {
            sigaction(kCaught[i], &previous[i], nullptr);
        }
        close(signalPipe[0]);
        close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
}

void SessionEnd::SetLastStep(std::function<void()> step) {
    delete lastStep;
    lastStep = new std::function<void()>(std::move(step));
    if (!exitHookRegistered) {
        exitHookRegistered = std::atexit(OnExit) == 0;
    }
}

void SessionEnd::ReadSignals() {
    char bytes[16];
    bool any = false;
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
        any = true;
    }
    if (any) {
        emit EndRequested();
    }
}

void EndWithTheSession(SessionEnd& end, CloseSequence& close,
                       std::function<void()> afterLostDisplay) {
    QObject::connect(&end, &SessionEnd::EndRequested, &close, &CloseSequence::EndWithoutAsking);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &close,
                     &CloseSequence::EndWithoutAsking);
    end.SetLastStep([&close, after = std::move(afterLostDisplay)] {
        close.EndAfterDisplayLost();
        if (after) {
            after();
        }
    });
}

}  // namespace orvalis
