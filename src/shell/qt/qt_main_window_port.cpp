/*
 * Posts the engine's alert-mail request to the window's thread as a signal.
 */
#include "shell/qt/qt_main_window_port.h"

namespace orvalis {

void QtMainWindowPort::RequestAlertMail() {
    QMetaObject::invokeMethod(
        this, [this] { emit AlertMailRequested(); }, Qt::QueuedConnection);
}

}  // namespace orvalis
