#!/usr/bin/env python3
"""A real, strict mail server for the mail tests: Postfix with Dovecot's login, on 127.0.0.1.

Usage:
  postfix_server.py serve FOLDER CERT KEY
      Configures and starts Dovecot (logins only: the user "monitor" with the password
      "pa ss-w0rd", from a passwd-file) and Postfix from private files in FOLDER, prints
      "PORTS <plain> <starttls> <tls>" once all three listen, and stops both when its standard
      input closes. Postfix takes mail only with strict envelopes (strict_rfc821_envelopes) and
      CRLF line ends (smtpd_forbid_bare_newline = reject), and delivers mail for
      owner@example.test, jm@example.test and ops@example.test to FOLDER/mail/<user>/new/ (one
      file a mail); other receivers at example.test are unknown. Its log is FOLDER/maillog, with
      every command it received from 127.0.0.1.
        plain     no security, no login (the client says HELO)
        starttls  STARTTLS required, then a login; offers 8BITMIME
        tls       TLS from the first byte, then a login; does not offer 8BITMIME
      Prints "MISSING <what>" and exits with 3 when Postfix or Dovecot is not installed, or this
      does not run as root (Postfix needs it).
  postfix_server.py read FILE
      Parses a delivered mail with Python's email package (policy default) and prints what the
      tests check, one item a line: "defects <n>" (and "defect <what>" for each), then
      "header <Name>: <decoded value>" for each header, "from-name", "from-address", "to-name",
      "to-address" for each mailbox of From and To, "type <content type>", "charset <charset>",
      and "body <decoded text>" with each line end written as "\\n".
"""
import email
import email.policy
import os
import pwd
import socket
import subprocess
import sys
import time

POSTFIX = "/usr/sbin/postfix"
DOVECOT = "/usr/sbin/dovecot"
USERS = ("owner", "jm", "ops")
LOGIN = ("monitor", "pa ss-w0rd")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    with socket.socket() as probe:
        probe.settimeout(0.2)
        return probe.connect_ex(("127.0.0.1", port)) == 0


def write(path, text):
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)
    os.chmod(path, 0o644)


def configure_dovecot(folder):
    # Dovecot's auth process reads the users as its own unprivileged user.
    write(os.path.join(folder, "users"), f"{LOGIN[0]}:{{PLAIN}}{LOGIN[1]}\n")
    for name in ("dovecot-run", "dovecot-state"):
        os.makedirs(os.path.join(folder, name), exist_ok=True)
    conf = os.path.join(folder, "dovecot.conf")
    write(conf, f"""
base_dir = {folder}/dovecot-run
state_dir = {folder}/dovecot-state
log_path = {folder}/dovecot.log
protocols =
ssl = no
auth_mechanisms = plain login
passdb {{
  driver = passwd-file
  args = scheme=PLAIN {folder}/users
}}
userdb {{
  driver = static
  args = uid=nobody gid=nogroup home={folder}/home
}}
service auth {{
  unix_listener {folder}/auth {{
    mode = 0666
  }}
}}
""")
    return conf


def configure_postfix(folder, cert, key, ports):
    config = os.path.join(folder, "postfix")
    os.makedirs(config, exist_ok=True)
    # Postfix makes the queue's folders itself, below a queue folder root owns.
    os.makedirs(os.path.join(folder, "queue"), mode=0o755, exist_ok=True)
    data = os.path.join(folder, "data")
    os.makedirs(data, mode=0o700, exist_ok=True)
    postfix_user = pwd.getpwnam("postfix")
    os.chown(data, postfix_user.pw_uid, postfix_user.pw_gid)
    mail = os.path.join(folder, "mail")
    os.makedirs(mail, exist_ok=True)
    nobody = pwd.getpwnam("nobody")
    os.chown(mail, nobody.pw_uid, nobody.pw_gid)
    write(os.path.join(config, "mailboxes"),
          "".join(f"{user}@example.test {user}/\n" for user in USERS))
    write(os.path.join(config, "main.cf"), f"""
compatibility_level = 3.6
queue_directory = {folder}/queue
data_directory = {data}
myhostname = mail.example.test
mydomain = example.test
myorigin = example.test
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
alias_maps =
alias_database =
local_transport = error:no local delivery
relay_domains =
maillog_file = {folder}/maillog
maillog_file_prefixes = {folder}
debug_peer_list = 127.0.0.1
debug_peer_level = 1
strict_rfc821_envelopes = yes
smtpd_forbid_bare_newline = reject
smtpd_forbid_bare_newline_exclusions =
smtpd_relay_restrictions = permit_sasl_authenticated, permit_mynetworks, reject_unauth_destination
virtual_mailbox_domains = example.test
virtual_mailbox_maps = texthash:{config}/mailboxes
virtual_mailbox_base = {mail}
virtual_uid_maps = static:{nobody.pw_uid}
virtual_gid_maps = static:{nobody.pw_gid}
smtpd_tls_cert_file = {cert}
smtpd_tls_key_file = {key}
smtpd_sasl_type = dovecot
smtpd_sasl_path = {folder}/auth
smtpd_tls_auth_only = yes
""")
    secured = ("-o smtpd_sasl_auth_enable=yes "
               "-o smtpd_client_restrictions=permit_sasl_authenticated,reject")
    write(os.path.join(config, "master.cf"), f"""
127.0.0.1:{ports[0]} inet n - n - - smtpd
127.0.0.1:{ports[1]} inet n - n - - smtpd -o smtpd_tls_security_level=encrypt {secured}
127.0.0.1:{ports[2]} inet n - n - - smtpd -o smtpd_tls_wrappermode=yes {secured} -o smtpd_discard_ehlo_keywords=8bitmime
pickup unix n - n 60 1 pickup
cleanup unix n - n - 0 cleanup
qmgr unix n - n 300 1 qmgr
tlsmgr unix - - n 1000? 1 tlsmgr
rewrite unix - - n - - trivial-rewrite
bounce unix - - n - 0 bounce
defer unix - - n - 0 bounce
trace unix - - n - 0 bounce
verify unix - - n - 1 verify
flush unix n - n 1000? 0 flush
proxymap unix - - n - - proxymap
smtp unix - - n - - smtp
relay unix - - n - - smtp
showq unix n - n - - showq
error unix - - n - - error
retry unix - - n - - error
discard unix - - n - - discard
virtual unix - n n - - virtual
anvil unix - - n - 1 anvil
scache unix - - n - 1 scache
postlog unix-dgram n - n - 1 postlogd
""")
    return config


def whole_root():
    """Root of the machine itself, not of a private user namespace, which maps no other user."""
    try:
        with open("/proc/self/uid_map") as mapping:
            return mapping.read().split() == ["0", "0", "4294967295"]
    except OSError:
        return True


def serve(folder, cert, key):
    if os.geteuid() != 0:
        print("MISSING root (Postfix runs only as root)", flush=True)
        sys.exit(3)
    if not whole_root():
        print("MISSING the machine's own root (Postfix switches to users of its own, which a "
              "private user namespace lacks)", flush=True)
        sys.exit(3)
    for program, package in ((POSTFIX, "postfix"), (DOVECOT, "dovecot-core")):
        if not os.access(program, os.X_OK):
            print(f"MISSING {package}", flush=True)
            sys.exit(3)
    # Postfix's and Dovecot's own users must reach their files below the test's folder.
    os.chmod(folder, 0o755)
    ports = [free_port() for _ in range(3)]
    dovecot = subprocess.Popen([DOVECOT, "-F", "-c", configure_dovecot(folder)],
                               stdin=subprocess.DEVNULL)
    config = configure_postfix(folder, cert, key, ports)
    postfix = subprocess.Popen([POSTFIX, "-c", config, "start-fg"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        auth = os.path.join(folder, "auth")
        while not (all(listening(port) for port in ports) and os.path.exists(auth)):
            if postfix.poll() is not None or dovecot.poll() is not None:
                print("FAILED Postfix or Dovecot ended; see", folder, flush=True)
                sys.exit(1)
            if time.monotonic() > deadline:
                print("FAILED Postfix or Dovecot did not listen within 30 s", flush=True)
                sys.exit(1)
            time.sleep(0.05)
        print("PORTS", *ports, flush=True)
        sys.stdin.read()
    finally:
        subprocess.run([POSTFIX, "-c", config, "stop"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        for process in (postfix, dovecot):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()


def read(path):
    with open(path, "rb") as mail_file:
        message = email.message_from_binary_file(mail_file, policy=email.policy.default)
    defects = list(message.defects)
    lines = []
    for name, value in message.items():
        defects += getattr(value, "defects", [])
        lines.append(f"header {name}: {value}")
    for field in ("from", "to"):
        for address in message[field].addresses if message[field] else ():
            lines.append(f"{field}-name {address.display_name}")
            lines.append(f"{field}-address {address.addr_spec}")
    lines.append(f"type {message.get_content_type()}")
    lines.append(f"charset {message.get_content_charset()}")
    body = message.get_content()
    lines.append("body " + body.replace("\r\n", "\n").replace("\n", "\\n"))
    print(f"defects {len(defects)}")
    for defect in defects:
        print(f"defect {defect!r}")
    print("\n".join(lines))


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "serve":
        serve(*sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(64)


if __name__ == "__main__":
    main()
