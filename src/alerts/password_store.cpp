/*
 * Keeps mail-login passwords in two layers: a locked in-memory map for the run, and a keyring
 * behind the PasswordStore interface. MailPasswords reads the run map first and asks the keyring
 * only on a miss, writes to both, and records in a shared state what the keyring last did, which
 * late keyring answers may still update.
 */
#include "alerts/password_store.h"

#include <utility>

namespace orvalis {

// The lock covers only the lookup; the handler runs after it is released, so a handler that writes
// to this store does not lock the same mutex twice.
void RunPasswordStore::Read(const std::string& account, ReadHandler done) {
    std::string password;
    bool found = false;
    {
        std::lock_guard lock(mutex_);
        const auto entry = passwords_.find(account);
        if (entry != passwords_.end()) {
            found = true;
            password = entry->second;
        }
    }
    if (done) {
        done(found ? PasswordAnswer::Found : PasswordAnswer::NotStored, password);
    }
}

void RunPasswordStore::Write(const std::string& account, const std::string& password,
                             WriteHandler done) {
    {
        std::lock_guard lock(mutex_);
        passwords_[account] = password;
    }
    if (done) {
        done(true);
    }
}

std::string MailPasswordAccount(const std::string& user, const std::string& server) {
    return user + "@" + server;
}

std::string MailPasswordAccount(const AppSettings& settings) {
    return MailPasswordAccount(settings.SmtpUser, settings.SmtpServer);
}

MailPasswords::MailPasswords(PasswordStore& keyring) : keyring_(keyring) {}

void MailPasswords::Read(const std::string& account, PasswordStore::ReadHandler done) {
    bool written = false;
    std::string password;
    // The run store answers inside this call, so the locals captured by reference are filled
    // before the check below.
    run_.Read(account, [&](PasswordAnswer answer, const std::string& found) {
        written = answer == PasswordAnswer::Found;
        password = found;
    });
    if (written) {
        if (done) {
            done(PasswordAnswer::Found, password);
        }
        return;
    }
    // NotStored still counts as the keyring answering; only Unavailable marks it Absent.
    keyring_.Read(account, [state = keyringState_, done = std::move(done)](
                               PasswordAnswer answer, const std::string& found) {
        *state = answer == PasswordAnswer::Unavailable ? Keyring::Absent : Keyring::Answers;
        if (done) {
            done(answer, found);
        }
    });
}

void MailPasswords::Write(const std::string& account, const std::string& password,
                          PasswordStore::WriteHandler done) {
    // Kept for the run first, so a later Read finds it even when the keyring refuses it.
    run_.Write(account, password, {});
    keyring_.Write(account, password, [state = keyringState_, done = std::move(done)](bool kept) {
        *state = kept ? Keyring::Answers : Keyring::Absent;
        if (done) {
            done(kept);
        }
    });
}

void MailPasswords::CarryOver(const std::string& from, const std::string& to) {
    if (from == to) {
        return;
    }
    // Answers come after the keyring was asked; this object outlives the keyring's answers only
    // as long as its owner keeps it, which the program does until the keyring is gone.
    Read(from, [this, to](PasswordAnswer answer, const std::string& password) {
        if (answer == PasswordAnswer::Found) {
            Write(to, password);
        }
    });
}

}  // namespace orvalis
