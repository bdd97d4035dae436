#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "alerts/password_store.h"

namespace orvalis::test {

/// A keyring the test answers for: reads and writes wait until the test releases them, so a
/// test can look at the screen while a keyring is still thinking, or answer after its asker left.
class FakeKeyring : public PasswordStore {
   public:
    /// How the keyring answers what is released.
    bool answers = true;

    void Read(const std::string& account, ReadHandler done) override {
        reads.push_back(account);
        pending_.push_back([this, account, done = std::move(done)] {
            const auto entry = stored.find(account);
            if (!answers) {
                done(PasswordAnswer::Unavailable, {});
            } else if (entry == stored.end()) {
                done(PasswordAnswer::NotStored, {});
            } else {
                done(PasswordAnswer::Found, entry->second);
            }
        });
    }

    void Write(const std::string& account, const std::string& password,
               WriteHandler done) override {
        pending_.push_back([this, account, password, done = std::move(done)] {
            if (answers) {
                stored[account] = password;
            }
            if (done) {
                done(answers);
            }
        });
    }

    /// Answers everything asked so far, in order; false when nothing was waiting.
    bool Release() {
        if (pending_.empty()) {
            return false;
        }
        while (!pending_.empty()) {
            auto answer = std::move(pending_.front());
            pending_.pop_front();
            answer();
        }
        return true;
    }

    /// What the keyring holds, by account.
    std::map<std::string, std::string> stored;
    /// The accounts read, in order.
    std::deque<std::string> reads;

   private:
    std::deque<std::function<void()>> pending_;
};

}  // namespace orvalis::test
