/*
 * Shows a failed profile save once per run of failures: a success clears the flag, and only the
 * first failure after it brings a message box, always on the notice's own thread.
 */
#include "shell/qt/profile_save_notice.h"

#include <QString>
#include <QThread>

#include "alerts/qt/user_messages.h"

namespace orvalis {

ProfileSaveNotice::ProfileSaveNotice(UserMessages& messages, QObject* parent)
    : QObject(parent), messages_(messages) {}

void ProfileSaveNotice::Note(const SaveOutcome& outcome) {
    {
        // The flag is tested and set under the lock, so two threads failing at the same moment
        // still bring only one box.
        std::lock_guard lock(mutex_);
        if (outcome.saved) {
            told_ = false;
            return;
        }
        if (told_) {
            return;
        }
        told_ = true;
    }
    // On the notice's own thread the box is shown directly, without a queued call.
    if (QThread::currentThread() == thread()) {
        Tell(outcome.problem);
        return;
    }
    // From the checking thread or a saver's thread: the box belongs to the window's thread.
    QMetaObject::invokeMethod(
        this, [this, problem = outcome.problem] { Tell(problem); }, Qt::QueuedConnection);
}

void ProfileSaveNotice::Tell(const std::string& problem) {
    const QString text = QString::fromUtf8(kProfileNotSaved).arg(QString::fromStdString(problem));
    messages_.Show(text.toStdString(), MessageIcon::Error, MessageButtons::Ok);
}

}  // namespace orvalis
