/*
 * Turns a checker's request into an alert mail: reads the current settings and down list, fetches
 * the login's password when there is a login, and queues the mail on the worker. When no password
 * comes back, a message box on the window's thread says which case it is.
 */
#include "alerts/qt/alert_mail_dispatch.h"

#include <QPointer>
#include <utility>

#include "alerts/alert_mail_worker.h"
#include "alerts/password_store.h"
#include "alerts/qt/user_messages.h"
#include "engine/app_settings.h"
#include "engine/down_lists.h"

namespace orvalis {

AlertMailDispatch::AlertMailDispatch(AlertMailPorts ports, QObject* parent)
    : QObject(parent), ports_(std::move(ports)) {}

void AlertMailDispatch::Send() {
    AppSettings settings = ports_.settings.Get();
    std::string downList = ports_.downLists.Mail();
    // No login user, or no source of passwords: the mail is queued without a password.
    if (settings.SmtpUser.empty() || !ports_.passwords) {
        ports_.mail.Enqueue(ports_.displayName, std::move(settings), std::move(downList));
        return;
    }
    // The list is taken now: the next pass may hand over another before the keyring answers.
    const std::string account = MailPasswordAccount(settings);
    // The QPointer lets a late answer notice that the dispatch was destroyed while the keyring was
    // being asked.
    ports_.passwords->Read(account, [dispatch = QPointer(this), settings = std::move(settings),
                                     downList = std::move(downList)](PasswordAnswer answer,
                                                                     const std::string& password) {
        if (!dispatch) {
            return;
        }
        if (answer == PasswordAnswer::Found) {
            dispatch->ports_.mail.Enqueue(dispatch->ports_.displayName, settings, downList,
                                          password);
            return;
        }
        // Without the password the server would only refuse the login; say what is missing.
        const std::string text =
            "Failed to send email\n\n" + std::string(answer == PasswordAnswer::Unavailable
                                                         ? kMailPasswordLostWithKeyring
                                                         : kMailPasswordMissing);
        // Queued on the dispatch's thread, so the message box opens from the event loop after this
        // handler returns; if the dispatch is gone by then, Qt drops the call.
        QMetaObject::invokeMethod(
            dispatch,
            [dispatch, text] {
                dispatch->ports_.messages.Show(text, MessageIcon::Error, MessageButtons::Ok);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace orvalis
