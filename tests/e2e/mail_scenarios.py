"""Scenarios of the alert mail through a mail server that wants STARTTLS and a login: set up and
tried through the Settings and Mail Server dialogs, then sent when a server goes down."""

import os
import select
import subprocess

import pyatspi

from desktop_session import (
    Failure,
    application,
    button,
    click,
    descendants,
    fresh,
    keys,
    screenshot,
    type_text,
    wait_until,
    windows,
    xdotool,
)
from settings_scenarios import SETTINGS, centre, control, dialog_gone, open_settings, settings_of
from steps import EXIT, OK_STATUS, START, expect, wait_rows
from tray_scenarios import FlakySite

HERE = os.path.dirname(os.path.abspath(__file__))
SINK = os.path.join(HERE, "..", "support", "smtp_sink.py")
MAIL_HOST = "mail.test"  # 127.0.0.1 in the run's hosts file
RECEIVER = "owner@example.test"
SENDER = "monitor@example.test"
USER = "monitor"
PASSWORD = "open-sesame-42"
WRONG_PASSWORD = "open-sesame-41"
MAIL_SERVER = "Mail Server"
SEND_TEST = "Send test mail"


def openssl(*args, folder):
    subprocess.run(["openssl", *args], cwd=folder, check=True, timeout=20,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class TestAuthority:
    """A certificate authority of the run's own and a server certificate it signed for `host`;
    the program trusts it through SSL_CERT_FILE, in place of the system's authorities."""

    def __init__(self, folder, host):
        self.ca = os.path.join(folder, "ca.pem")
        self.cert = os.path.join(folder, "server.pem")
        self.key = os.path.join(folder, "server.key")
        key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        openssl("req", "-x509", *key, "-keyout", "ca.key", "-out", self.ca, "-days", "2",
                "-subj", "/CN=Orvalis test authority", folder=folder)
        openssl("req", "-new", *key, "-keyout", self.key, "-out", "server.csr",
                "-subj", f"/CN={host}", folder=folder)
        with open(os.path.join(folder, "server.ext"), "w") as extensions:
            extensions.write(f"subjectAltName=DNS:{host}\nbasicConstraints=CA:FALSE\n"
                             "extendedKeyUsage=serverAuth\n")
        openssl("x509", "-req", "-in", "server.csr", "-CA", self.ca, "-CAkey", "ca.key",
                "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", self.cert,
                folder=folder)


class MailSink:
    """tests/support/smtp_sink.py in a process of its own: every mail it takes, with the
    envelope and the connection it came over."""

    def __init__(self, folder, *options):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        # Its complaints (a refused handshake, say) go to a log the failure message quotes.
        self.log = os.path.join(folder, "sink.log")
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(["/usr/bin/python3", SINK, folder, *options],
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=log, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], START)
        line = self.process.stdout.readline().strip() if ready else ""
        if not line.startswith("PORT "):
            self.stop()
            with open(self.log) as log:
                raise Failure(f"the mail server did not start: {line or 'no answer'}\n"
                              f"{log.read()}")
        self.port = int(line.split()[1])

    def mails(self):
        """[{"envelope": [sender, recipient...], "content": text, "session": {key: value}}]"""
        found = []
        while os.path.exists(self.path(len(found) + 1, "eml")):
            number = len(found) + 1
            with open(self.path(number, "env")) as envelope:
                addresses = envelope.read().split()
            with open(self.path(number, "eml"), encoding="utf-8", errors="replace") as content:
                text = content.read().replace("\r\n", "\n")
            with open(self.path(number, "session")) as session:
                lines = dict(line.split(" ", 1) for line in session.read().splitlines())
            found.append({"envelope": addresses, "content": text, "session": lines})
        return found

    def path(self, number, kind):
        return os.path.join(self.folder, f"{number}.{kind}")

    def stop(self):
        self.process.stdin.close()  # the sink stops when its input ends
        try:
            self.process.wait(timeout=EXIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def fill(window, name, text):
    """Replaces what the field with this accessible name holds by `text`, typed."""
    click(*centre(control(window, name)))
    keys("ctrl+a")
    type_text(text)


def label_texts(window):
    return [fresh(label).name or "" for label in
            descendants(window, lambda a: a.getRole() == pyatspi.ROLE_LABEL)]


def test_result(dialog, start):
    """The test mail's outcome shown in the dialog, once one starting with `start` shows and the
    button offers another test."""

    def shown():
        if not descendants(dialog, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                           and fresh(a).name == SEND_TEST):
            return None  # still sending
        return next((text for text in label_texts(dialog) if text.startswith(start)), None)

    try:
        return wait_until(shown, START, f'no test result starting "{start}"')
    except Failure as failure:
        raise Failure(f"{failure}; the dialog reads {label_texts(dialog)}")


def open_mail_server(run, program, settings):
    click(*centre(button(settings, "Mail server")))
    app = application(program.pid)
    dialog = wait_until(lambda: windows(app, MAIL_SERVER), EXIT, "no Mail Server dialog")[0]
    x_window = wait_until(lambda: run.screen.windows_of(program.pid, MAIL_SERVER), EXIT,
                          "no X window titled Mail Server")[0]
    xdotool("windowfocus", "--sync", x_window.id)
    return dialog


def close_mail_server(run, program, dialog):
    """Clicks the Mail Server dialog's OK; the keyboard goes back to Settings, as a window manager
    would see to."""
    click(*centre(button(dialog, "OK")))
    wait_until(lambda: not windows(application(program.pid), MAIL_SERVER), EXIT,
               "OK did not close the Mail Server dialog")
    xdotool("windowfocus", "--sync", run.screen.windows_of(program.pid, SETTINGS)[0].id)


def port_of(dialog):
    return int(fresh(control(dialog, "Port")).queryValue().currentValue)


def keyring_password(account):
    """The password the session's keyring holds for `account`, or None."""
    found = subprocess.run(["secret-tool", "lookup", "server", "Orvalis Pro", "user", account],
                           capture_output=True, text=True, timeout=EXIT)
    return found.stdout if found.returncode == 0 else None


def expect_mail(mail, subject, text):
    expect(mail["envelope"] == [SENDER, RECEIVER], f"the envelope is {mail['envelope']}")
    expect(f"\nSubject: {subject}\n" in mail["content"], f"the mail reads {mail['content']!r}")
    expect(text in mail["content"], f"the mail does not say {text!r}: {mail['content']!r}")
    session = mail["session"]
    expect(session.get("login") == USER, f"the mail came without the login: {session}")
    expect(session.get("tls", "-") != "-", f"the mail came unencrypted: {session}")


def secure_alert_mail(run):
    folder = run.home("mail-server").root
    authority = TestAuthority(folder, MAIL_HOST)
    sink = MailSink(os.path.join(folder, "mail"), "--starttls", authority.cert, authority.key,
                    "--login", USER, PASSWORD)
    site = FlakySite()
    try:
        home = run.home("mail")
        # site1.test stays up: its passes show the checker going on after the alert.
        home.write_profile(["http://flaky.test/", "http://site1.test/"], interval=1)
        env = home.environment()
        env["SSL_CERT_FILE"] = authority.ca
        program = run.start(home, env=env)
        main, table = run.main_window(program)
        wait_rows(table, [{"Status": OK_STATUS.match}] * 2, "the pages never answered OK",
                  program=program)

        # First the server's address, which its certificate does not name: no secure
        # connection, so the login is never tried.
        settings = open_settings(run, program, main)
        fill(settings, "SMTP server", "127.0.0.1")
        fill(settings, "Receiver email", RECEIVER)
        fill(settings, "Sender email", SENDER)
        click(*centre(control(settings, "Send email if server is down")))
        dialog = open_mail_server(run, program, settings)
        click(*centre(control(dialog, "Port")))
        keys("Tab", "Down")  # the security list, from "None" to "STARTTLS"
        wait_until(lambda: port_of(dialog) == 587, EXIT,
                   "choosing STARTTLS did not move port 25 to 587")
        fill(dialog, "Port", str(sink.port))
        fill(dialog, "User name", USER)
        fill(dialog, "Password", WRONG_PASSWORD)
        click(*centre(button(dialog, SEND_TEST)))
        unsafe = test_result(dialog, "Failed to send email")
        expect("No secure connection to the mail server" in unsafe,
               f"a certificate for another name gave {unsafe!r}")
        expect(not sink.mails(), "a mail went out to a server with another name's certificate")

        # The name the certificate holds; the mail server's values and the typed password stay.
        close_mail_server(run, program, dialog)
        fill(settings, "SMTP server", MAIL_HOST)
        dialog = open_mail_server(run, program, settings)
        expect(port_of(dialog) == sink.port, f"the port came back as {port_of(dialog)}")
        click(*centre(button(dialog, SEND_TEST)))
        refused = test_result(dialog, "Failed to send email")
        expect("535 " in refused, f"the refusal does not give the server's reply: {refused!r}")
        expect(not sink.mails(), "a mail went out with the wrong password")

        fill(dialog, "Password", PASSWORD)
        click(*centre(button(dialog, SEND_TEST)))
        sent = test_result(dialog, "The test mail")
        wanted = f"The test mail went to {RECEIVER} through {MAIL_HOST} port {sink.port}."
        expect(sent == wanted, f"the dialog reads {sent!r}, not {wanted!r}")
        mails = wait_until(sink.mails, EXIT, "the test mail did not arrive")
        expect(len(mails) == 1, f"{len(mails)} mails arrived for one test")
        expect_mail(mails[0], "Test mail from Orvalis Pro",
                    "This is a test message from Orvalis Pro.")
        note = "The password is kept in the desktop's keyring, never in the settings file."
        expect(note in label_texts(dialog), f"the dialog reads {label_texts(dialog)}")
        screenshot("mail-server-dialog")

        close_mail_server(run, program, dialog)
        click(*centre(button(settings, "OK")))
        wait_until(lambda: dialog_gone(program), EXIT, "OK did not close the Settings dialog")
        wanted = {
            "SendEmail": "1",
            "SmtpServer": MAIL_HOST,
            "EmailAddress": RECEIVER,
            "SenderEmail": SENDER,
            "SmtpPort": str(sink.port),
            "SmtpSecurity": "STARTTLS",
            "SmtpUser": USER,
        }
        wait_until(lambda: wanted.items() <= settings_of(home).items(), EXIT,
                   f"the profile holds {settings_of(home)}, not {wanted}")
        with open(home.profile_path, encoding="utf-8", errors="replace") as profile:
            text = profile.read()
        for password in (PASSWORD, WRONG_PASSWORD):
            expect(password not in text, f"the profile holds the password {password!r}")
        # The password is in the session's keyring instead, under the login and the server.
        kept = wait_until(lambda: keyring_password(f"{USER}@{MAIL_HOST}"), EXIT,
                          "the keyring holds no password for the login")
        expect(kept == PASSWORD, f"the keyring holds {kept!r}")

        site.stop()
        mails = wait_until(lambda: sink.mails()[1:], START, "no alert mail arrived")
        expect_mail(mails[0], "Your Web Server Is Down",
                    "The following web server is down\n\nflaky.test\n")
        # Two more passes over the site that stays up, and the row that stays down sent no more.
        seen = set()
        wait_until(lambda: seen.add(table.text(1, "Status")) or len(seen) >= 3, START,
                   "the checker stopped after the alert")
        expect(table.text(0, "Status") == "SERVER DOWN", f"row 0 shows {table.text(0, 'Status')!r}")
        expect(len(sink.mails()) == 2, f"{len(sink.mails()) - 1} alert mails arrived, not one")
        run.expect_clean_close(program)
    finally:
        site.stop()
        sink.stop()


SCENARIOS = [
    (60, "a test mail and the alert mail over STARTTLS with a login", secure_alert_mail),
]
