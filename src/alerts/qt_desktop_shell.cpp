#include "alerts/qt_desktop_shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <thread>
#include <utility>
#include <vector>

#include "platform/program_launch.h"

namespace orvalis {

namespace {

// On the window's thread the wait for the handler runs on a thread of its own while the window
// keeps painting and its timers keep running; clicks and keys are held back until it is over,
// so no second command can start in the middle of this one.
LaunchOutcome LaunchWithoutFreezing(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    std::chrono::milliseconds wait) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        return LaunchProgram(program, arguments, wait);
    }
    LaunchOutcome outcome = LaunchOutcome::Failed;
    QEventLoop loop;
    std::thread waiter([&] {
        outcome = LaunchProgram(program, arguments, wait);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    waiter.join();
    return outcome;
}

}  // namespace

QtDesktopShell::QtDesktopShell(std::string handler, std::chrono::milliseconds wait)
    : handler_(std::move(handler)), wait_(wait) {}

bool QtDesktopShell::Open(const std::string& addressOrPath) {
    const QString text = QString::fromStdString(addressOrPath);
    const QUrl url =
        QFileInfo(text).isAbsolute() ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::TolerantMode);
    // QDesktopServices only starts the handler and never hears whether it failed, so the handler
    // is run here and its exit code read. Without one, Qt's own way is the best there is.
    const QString handler = QStandardPaths::findExecutable(QString::fromStdString(handler_));
    if (handler.isEmpty()) return QDesktopServices::openUrl(url);
    return LaunchWithoutFreezing(handler.toStdString(),
                                 {url.toString(QUrl::FullyEncoded).toStdString()},
                                 wait_) != LaunchOutcome::Failed;
}

}  // namespace orvalis
