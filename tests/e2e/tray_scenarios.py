"""Scenarios of the tray: hiding into it, alerts while there, coming back, its menu, the autorun
start, and the desktop's notifications."""

import threading
import time

from aiosmtpd.controller import Controller

from desktop_session import (
    MinimiseWatch,
    application,
    click,
    keys,
    press,
    button,
    screenshot,
    text_of,
    wait_until,
    windows,
)
from local_servers import PageHandler, ThreadingServer
from steps import EXIT, OK_STATUS, START, expect, wait_rows

FLAKY_ADDRESS = "127.0.1.6"  # flaky.test in the run's hosts file
MAIL_SETTINGS = {
    "SendEmail": 1,
    "SmtpServer": "127.0.0.1",
    "EmailAddress": "owner@example.test",
    "SenderEmail": "monitor@example.test",
}
CLOSE_QUESTION = "Do you really want to exit?"


class FlakySite:
    """A page on flaky.test that answers until it is stopped; then connections are refused."""

    def __init__(self):
        self.server = ThreadingServer((FLAKY_ADDRESS, 80), PageHandler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None


class MailBox:
    """An SMTP server on 127.0.0.1:25 that keeps every mail it receives."""

    def __init__(self):
        self.mails = []
        self.controller = Controller(self, hostname="127.0.0.1", port=25)
        self.controller.start()

    async def handle_DATA(self, server, session, envelope):
        self.mails.append(envelope.content.decode("utf-8", "replace"))
        return "250 Message accepted for delivery"

    def stop(self):
        self.controller.stop()


def hide_to_tray(run, program, window):
    press(button(window, "Hide to Tray"))
    wait_until(lambda: not run.screen.windows_of(program.pid), EXIT, "the window did not go away")
    return wait_until(lambda: run.screen.tray_icons_of(program.pid), EXIT,
                      "no icon docked in the tray")[0]


def distinct_pictures(run, icon, seconds):
    """How many different pictures the icon showed, sampled over `seconds`."""
    seen = set()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            seen.add(run.screen.picture(icon))
        except Exception:  # the icon went away meanwhile
            break
        time.sleep(0.1)
    return len(seen)


def down_alert(run):
    site = FlakySite()
    mailbox = MailBox()
    try:
        home = run.home("tray")
        home.write_profile(["http://flaky.test/", "http://site1.test/"], interval=1,
                           settings=MAIL_SETTINGS)
        program = run.start(home)
        window, table = run.main_window(program)
        wait_rows(table, [{"Status": OK_STATUS.match}] * 2, "the pages never answered OK",
                  program=program)

        icon = hide_to_tray(run, program, window)
        screenshot("tray-docked")
        expect(distinct_pictures(run, icon, 1.2) == 1, "the icon flashes with nothing down")

        site.stop()
        wait_until(lambda: mailbox.mails, START, "no alert mail arrived")
        mail = mailbox.mails[0]
        expect("Subject: Your Web Server Is Down" in mail, f"the mail's subject: {mail!r}")
        expect("The following web server is down\n\nflaky.test\n" in mail.replace("\r\n", "\n"),
               f"the mail does not list flaky.test alone: {mail!r}")
        balloon = wait_until(lambda: run.screen.popups_of(program.pid), EXIT,
                             "no balloon showed")
        expect(balloon, "no balloon")
        screenshot("tray-balloon")
        expect(distinct_pictures(run, icon, 2.0) >= 2, "the icon does not flash")

        x, y = run.screen.centre_of(icon)
        click(x, y, repeat=2)
        wait_until(lambda: run.screen.windows_of(program.pid), EXIT,
                   "a double-click did not bring the window back")
        wait_until(lambda: not run.screen.tray_icons_of(program.pid), EXIT,
                   "the icon stayed in the tray")
        expect(table.text(0, "Status") == "SERVER DOWN", f"row 0 shows {table.text(0, 'Status')!r}")
        # The row stays down: no second mail for it.
        time.sleep(2.5)
        expect(len(mailbox.mails) == 1, f"{len(mailbox.mails)} mails arrived, not one")
        run.expect_clean_close(program)
    finally:
        site.stop()
        mailbox.stop()


def question_box(program):
    app = application(program.pid, START)

    def find():
        for window in windows(app):
            if CLOSE_QUESTION in text_of(window):
                return window
        return None

    return wait_until(find, EXIT, "the close question did not show")


def menu_exit(run):
    home = run.home("tray-menu")
    home.write_profile(["http://site1.test/"], autorun=1)
    program = run.start(home)
    window, _ = run.main_window(program)
    icon = hide_to_tray(run, program, window)
    x, y = run.screen.centre_of(icon)
    click(x, y, button=3)
    wait_until(lambda: run.screen.popups_of(program.pid), EXIT, "no menu opened")
    screenshot("tray-menu")
    keys("Up", "Return")  # the last item: "Exit"
    box = question_box(program)
    expect(run.screen.windows_of(program.pid), "Exit did not show the window first")
    expect(not run.screen.tray_icons_of(program.pid), "the icon stayed during the question")
    press(button(box, "Yes"))
    code = program.wait_exit(EXIT)
    expect(code == 0, f"exited with {code}")


def autorun_start(run):
    home = run.home("autorun")
    home.write_profile(["http://site1.test/"], autorun=1)
    watch = MinimiseWatch()
    try:
        started = time.monotonic()
        program = run.start(home, args=("boot",))
        run.main_window(program)
        window = run.x_window(program)
        wait_until(lambda: window.id in watch.poll(), START, "the window was never minimised")
        minimised = time.monotonic() - started
        expect(run.screen.windows_of(program.pid), "the first step hid the window")
        expect(not run.screen.tray_icons_of(program.pid), "the first step went into the tray")
        wait_until(lambda: run.screen.tray_icons_of(program.pid), 30, "the icon never docked")
        docked = time.monotonic() - started
    finally:
        watch.close()
    expect(1 < minimised < 6, f"the window went to the taskbar after {minimised:.1f} s, not about 2")
    expect(not run.screen.windows_of(program.pid), "the window is still shown")
    expect(15 < docked < 28, f"the window went into the tray after {docked:.1f} s, not about 20")
    screenshot("tray-autorun")
    print(f"# autorun start: on the taskbar after {minimised:.1f} s, in the tray after "
          f"{docked:.1f} s", flush=True)


SCENARIOS = [
    (50, "a server goes down while in the tray", down_alert),
    (51, "the tray menu's Exit asks first", menu_exit),
    (52, "an autorun start ends in the tray", autorun_start),
]
