#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/app_settings.h"

namespace orvalis {

/// What a store said when asked for a password.
enum class PasswordAnswer {
    Found,       ///< a password is stored for the account
    NotStored,   ///< the store answered, and holds nothing for the account
    Unavailable  ///< no store answered (no keyring runs, or it refused or failed)
};

/// Where the password of the mail server's login is kept, by account. A store may answer later
/// (a keyring may first ask the user to unlock it), always on the thread that asked, never from
/// inside the call itself unless it can answer at once.
class PasswordStore {
   public:
    /// Receives the answer to a read, and the password when it was found.
    using ReadHandler = std::function<void(PasswordAnswer answer, const std::string& password)>;
    /// Receives whether a write was kept.
    using WriteHandler = std::function<void(bool kept)>;

    virtual ~PasswordStore() = default;

    /// Looks up the password stored for `account` and hands it to `done`.
    virtual void Read(const std::string& account, ReadHandler done) = 0;
    /// Stores `password` for `account`, replacing any before it, and tells `done` whether it
    /// was kept.
    virtual void Write(const std::string& account, const std::string& password,
                       WriteHandler done) = 0;
};

/// Passwords kept in memory for this run only and never written anywhere; answers at once.
class RunPasswordStore : public PasswordStore {
   public:
    /// Found with the password written during this run, or NotStored.
    void Read(const std::string& account, ReadHandler done) override;
    /// Keeps `password` until the program ends; always kept.
    void Write(const std::string& account, const std::string& password, WriteHandler done) override;

   private:
    std::mutex mutex_;
    std::map<std::string, std::string> passwords_;
};

/// The account under which the login `user` at `server` keeps its password, so a second login
/// at another server keeps a password of its own.
std::string MailPasswordAccount(const std::string& user, const std::string& server);

/// The account of the login the settings name.
std::string MailPasswordAccount(const AppSettings& settings);

/// The mail login's passwords: in the desktop's keyring where one answers, and for this run
/// where none does. What was written this run is read back without asking the keyring again.
class MailPasswords {
   public:
    /// Whether the keyring answered the last time it was asked.
    enum class Keyring { NotAsked, Answers, Absent };

    /// Passwords kept in `keyring`, which must outlive this object.
    explicit MailPasswords(PasswordStore& keyring);

    /// Hands `done` the password of `account`: the one written this run, else the keyring's;
    /// NotStored or Unavailable when there is none.
    void Read(const std::string& account, PasswordStore::ReadHandler done);
    /// Keeps `password` for `account` for this run and writes it to the keyring; `done` learns
    /// whether the keyring kept it (false: it lasts until the program ends).
    void Write(const std::string& account, const std::string& password,
               PasswordStore::WriteHandler done = {});
    /// Keeps the password of `from` under `to` as well, when there is one: the same login at a
    /// renamed server, say.
    void CarryOver(const std::string& from, const std::string& to);
    /// What the keyring did the last time it was asked.
    Keyring KeyringState() const { return *keyringState_; }

   private:
    PasswordStore& keyring_;
    RunPasswordStore run_;
    // Shared with answers still on their way, which may come after this object has gone.
    std::shared_ptr<Keyring> keyringState_ = std::make_shared<Keyring>(Keyring::NotAsked);
};

}  // namespace orvalis
