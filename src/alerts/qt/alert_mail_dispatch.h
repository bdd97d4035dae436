#pragma once

#include <QObject>
#include <string>

namespace orvalis {

class AlertMailWorker;
class DownLists;
class MailPasswords;
class SharedSettings;
class UserMessages;

/// Why an alert mail with a login went nowhere: no password is stored for the login, or the
/// keyring that would hold it does not answer.
inline constexpr const char* kMailPasswordMissing =
    "The mail server's login has no password yet: enter it under Settings, Mail server.";
inline constexpr const char* kMailPasswordLostWithKeyring =
    "No keyring answers, so the mail login's password lasts only for the run in which it was "
    "entered: enter it again under Settings, Mail server.";

/// What the alert mail is made from and sent through; each reference must outlive the dispatch.
struct AlertMailPorts {
    SharedSettings& settings;            ///< the mail server and addresses
    DownLists& downLists;                ///< the hosts the checker found down
    AlertMailWorker& mail;               ///< sends the mail on its own thread
    UserMessages& messages;              ///< says why a mail could not go
    std::string displayName;             ///< the sender's name in the mail
    MailPasswords* passwords = nullptr;  ///< the mail login's password; null: none is known
};

/// Sends the down-alert mail when the checker asks for it: takes the handed-over hosts, asks the
/// keyring for the login's password and gives the mail to the mail thread. Lives on the window's
/// thread; a missing password is said in a message box there.
class AlertMailDispatch : public QObject {
    Q_OBJECT

   public:
    /// Sends through `ports`.
    explicit AlertMailDispatch(AlertMailPorts ports, QObject* parent = nullptr);

    /// Sends the hosts handed over last, as the settings are now.
    void Send();

   private:
    AlertMailPorts ports_;
};

}  // namespace orvalis
