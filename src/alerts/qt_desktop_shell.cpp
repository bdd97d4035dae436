#include "alerts/qt_desktop_shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <utility>

#include "platform/program_launch.h"

namespace orvalis {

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
    return LaunchProgram(handler.toStdString(), {url.toString(QUrl::FullyEncoded).toStdString()},
                         wait_) != LaunchOutcome::Failed;
}

}  // namespace orvalis
