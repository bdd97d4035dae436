/*
 * Keeps a message's recipient list. Recipients are added one at a time or as all entries of a
 * ";"-separated list split by SplitMailboxEntry, and are read back by index.
 */
#include "alerts/mail_message.h"

#include <algorithm>

#include "alerts/mailbox.h"

namespace orvalis {

void MailMessage::AddRecipient(const std::string& address, const std::string& name) {
    recipients_.push_back({address, name});
}

bool MailMessage::AddRecipientList(const std::string& text, std::string* unreadable) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string entry = text.substr(start, end - start);
        std::string name;
        std::string address;
        if (!SplitMailboxEntry(entry, name, address)) {
            if (unreadable) {
                *unreadable = entry;
            }
            return false;
        }
        AddRecipient(address, name);
        if (end == text.size()) {
            return true;
        }
        start = end + 1;
    }
}

bool MailMessage::GetRecipient(int index, std::string& address, std::string& name) const {
    // An out-of-range index, negative ones included, leaves both outputs untouched.
    if (index < 0 || index >= RecipientCount()) {
        return false;
    }
    address = recipients_[static_cast<std::size_t>(index)].address;
    name = recipients_[static_cast<std::size_t>(index)].name;
    return true;
}

int MailMessage::RecipientCount() const { return static_cast<int>(recipients_.size()); }

}  // namespace orvalis
