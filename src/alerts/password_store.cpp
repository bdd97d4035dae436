#include "alerts/password_store.h"

namespace orvalis {

std::optional<std::string> RunPasswordStore::Read(const std::string& account) {
    std::lock_guard lock(mutex_);
    const auto found = passwords_.find(account);
    if (found == passwords_.end()) return std::nullopt;
    return found->second;
}

bool RunPasswordStore::Write(const std::string& account, const std::string& password) {
    std::lock_guard lock(mutex_);
    passwords_[account] = password;
    return true;
}

}  // namespace orvalis
