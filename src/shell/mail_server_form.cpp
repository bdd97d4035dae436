/*
 * Maps the stored mail security text and port to the form's list index and port field, and lets a
 * port left at the usual one follow a security change.
 */
#include "shell/mail_server_form.h"

#include "alerts/smtp_client.h"

namespace orvalis {

int ShownSecurityIndex(const std::string& security) {
    switch (MailSecurityFromText(security)) {
        case MailSecurity::None:
            return 0;
        case MailSecurity::StartTls:
            return 1;
        case MailSecurity::Tls:
            return 2;
    }
    return 0;
}

int ShownPort(std::int32_t port, int securityIndex) {
    if (port < kLowestPort || port > kHighestPort) {
        return UsualPort(securityIndex);
    }
    return port;
}

int UsualPort(int securityIndex) {
    switch (securityIndex) {
        case 1:
            return 587;
        case 2:
            return 465;
        default:
            return 25;
    }
}

// Example: port 587 going from index 1 to index 2 becomes 465, while port 2525 stays 2525.
int PortAfterSecurityChange(int port, int oldIndex, int newIndex) {
    return port == UsualPort(oldIndex) ? UsualPort(newIndex) : port;
}

}  // namespace orvalis
