#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace orvalis {

/// Where the password of the mail server's login is kept, by account.
class PasswordStore {
   public:
    virtual ~PasswordStore() = default;

    /// The password stored for `account`; nothing when none is stored or it cannot be read.
    virtual std::optional<std::string> Read(const std::string& account) = 0;
    /// Stores `password` for `account`, replacing any before it; false when it could not be kept.
    virtual bool Write(const std::string& account, const std::string& password) = 0;
    /// True when what is written outlives this run of the program.
    virtual bool Persistent() const = 0;
};

/// The store used when the desktop offers no keyring: passwords are kept in memory for this run
/// only and never written anywhere.
class RunPasswordStore : public PasswordStore {
   public:
    /// The password written for `account` during this run.
    std::optional<std::string> Read(const std::string& account) override;
    /// Keeps `password` for `account` until the program ends; always true.
    bool Write(const std::string& account, const std::string& password) override;
    /// False: nothing survives the run.
    bool Persistent() const override { return false; }

   private:
    std::mutex mutex_;
    std::map<std::string, std::string> passwords_;
};

}  // namespace orvalis
