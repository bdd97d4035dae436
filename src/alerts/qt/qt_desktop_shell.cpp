#include "alerts/qt/qt_desktop_shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/program_launch.h"

namespace orvalis {

// The waiting threads outlive the shell when a handler takes its time; they reach the shell's
// thread only through this, and only while the shell is there.
struct QtDesktopShell::Relay {
    std::mutex mutex;
    QObject* home = nullptr;

    void Post(DesktopShell::Answer answered, bool accepted) {
        const std::lock_guard lock(mutex);
        if (!home) {
            return;
        }
        QMetaObject::invokeMethod(
            home, [answered = std::move(answered), accepted] { answered(accepted); },
            Qt::QueuedConnection);
    }
};

namespace {

struct Request {
    QString handler;  // empty: the desktop is asked through Qt
    QUrl url;
};

Request MakeRequest(const std::string& handlerName, const std::string& addressOrPath) {
    const QString text = QString::fromStdString(addressOrPath);
    return {
        QStandardPaths::findExecutable(QString::fromStdString(handlerName)),
        QFileInfo(text).isAbsolute() ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::TolerantMode)};
}

bool RunHandler(const Request& request, std::chrono::milliseconds wait) {
    return LaunchProgram(request.handler.toStdString(),
                         {request.url.toString(QUrl::FullyEncoded).toStdString()},
                         wait) != LaunchOutcome::Failed;
}

}  // namespace

QtDesktopShell::QtDesktopShell(std::string handler, std::chrono::milliseconds wait)
    : handler_(std::move(handler)),
      wait_(wait),
      home_(std::make_unique<QObject>()),
      relay_(std::make_shared<Relay>()) {
    relay_->home = home_.get();
}

QtDesktopShell::~QtDesktopShell() {
    const std::lock_guard lock(relay_->mutex);
    relay_->home = nullptr;
}

bool QtDesktopShell::Open(const std::string& addressOrPath) {
    // QDesktopServices only starts the handler and never hears whether it failed, so the handler
    // is run here and its exit code read. Without one, Qt's own way is the best there is.
    const Request request = MakeRequest(handler_, addressOrPath);
    if (request.handler.isEmpty()) {
        return QDesktopServices::openUrl(request.url);
    }
    return RunHandler(request, wait_);
}

void QtDesktopShell::OpenThen(const std::string& addressOrPath, Answer answered) {
    if (QThread::currentThread() != home_->thread()) {
        DesktopShell::OpenThen(addressOrPath, std::move(answered));
        return;
    }
    if (!answered) {
        answered = [](bool) {};
    }
    const Request request = MakeRequest(handler_, addressOrPath);
    if (request.handler.isEmpty()) {
        relay_->Post(std::move(answered), QDesktopServices::openUrl(request.url));
        return;
    }
    try {
        std::thread([relay = relay_, request, wait = wait_, answered]() mutable {
            relay->Post(std::move(answered), RunHandler(request, wait));
        }).detach();
    } catch (const std::system_error&) {
        relay_->Post(std::move(answered), false);
    }
}

}  // namespace orvalis
