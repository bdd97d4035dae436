#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "alerts/password_store.h"

namespace orvalis {

/// Passwords in the desktop's keyring (the Secret Service, or the desktop's own wallet), filed
/// under one service name with the account as the key. Answers come later, through the event loop
/// of the thread that asked; nothing here waits for the keyring.
class KeyringPasswordStore : public PasswordStore {
   public:
    /// Files the passwords under `service`.
    explicit KeyringPasswordStore(QString service = QStringLiteral("Orvalis Pro"));
    /// Answers still on their way are dropped; their keyring requests finish unheard.
    ~KeyringPasswordStore() override = default;
    KeyringPasswordStore(const KeyringPasswordStore&) = delete;
    KeyringPasswordStore& operator=(const KeyringPasswordStore&) = delete;

    /// Asks the keyring; Unavailable when it fails for any reason but a missing entry.
    void Read(const std::string& account, ReadHandler done) override;
    /// Stores the password in the keyring; not kept when the keyring fails for any reason.
    void Write(const std::string& account, const std::string& password, WriteHandler done) override;

   private:
    QString service_;
    // The receiver of the keyring's answers: gone with the store, so a late answer reaches no
    // handler. The requests themselves are left to finish, as ending one in flight is unsafe.
    QObject answers_;
};

}  // namespace orvalis
