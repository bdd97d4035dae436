#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/python_helper.h"
#include "support/temp_dir.h"
#include "support/test_authority.h"

namespace orvalis::test {

/// A real Postfix with Dovecot's login on 127.0.0.1 (driven by postfix_server.py), strict about
/// envelopes and line ends, delivering mail for owner@, jm@ and ops@example.test to mailbox
/// folders. It needs root and the Debian packages postfix and dovecot-core.
class PostfixServer {
   public:
    /// How starting it went.
    enum class Start { Running, Missing, Failed };

    /// The login Dovecot takes.
    static constexpr const char* kUser = "monitor";
    /// The login's password.
    static constexpr const char* kPassword = "pa ss-w0rd";

    PostfixServer();
    PostfixServer(const PostfixServer&) = delete;
    PostfixServer& operator=(const PostfixServer&) = delete;

    /// Starts Postfix and Dovecot and waits until they listen; `why` explains anything but
    /// Running.
    Start Launch(std::string& why);
    /// The port without security or login, where the client says HELO.
    int PlainPort() const { return ports_[0]; }
    /// The port that asks for STARTTLS and a login, and offers 8BITMIME.
    int StartTlsPort() const { return ports_[1]; }
    /// The port with TLS from the first byte and a login, without 8BITMIME.
    int TlsPort() const { return ports_[2]; }
    /// The certificate authority that signed the server's certificate, as a PEM file.
    std::string AuthorityFile() const { return authority_.CertificateFile(); }

    /// The files of the mails delivered to `user` (owner, jm or ops), once there are `count` of
    /// them or `timeout` has passed.
    std::vector<std::string> Delivered(
        const std::string& user, std::size_t count,
        std::chrono::milliseconds timeout = std::chrono::seconds(20));
    /// Removes every delivered mail.
    void ClearMailboxes();
    /// Postfix's log so far.
    std::string Log() const;
    /// Waits until Postfix's log, from its byte `start` on, holds `text`; false when `timeout`
    /// passed first.
    bool WaitForLog(const std::string& text, std::size_t start = 0,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

   private:
    TestAuthority authority_;
    TestAuthority::Issued certificate_;
    TempDir folder_;
    int ports_[3] = {0, 0, 0};
    // Declared last: stopped, and Postfix with it, before the folder goes.
    PythonHelper helper_{std::chrono::seconds(30)};
};

/// A delivered mail as Python's email package (policy default) reads it.
struct ParsedMail {
    int defects = -1;                ///< the parser's complaints; -1 when it could not be read
    std::vector<std::string> lines;  ///< "header Name: value", "from-name ...", "body ..." etc.

    /// The text after `key` and a blank on the first line that starts so; empty when none.
    std::string Value(const std::string& key) const;
    /// The texts after `key` and a blank on every line that starts so.
    std::vector<std::string> Values(const std::string& key) const;
};

/// Parses the mail in `file` with Python's email package.
ParsedMail ParseMail(const std::string& file);

}  // namespace orvalis::test
