"""Scenarios of the tray: hiding into it, alerts while there, coming back, its menu, the autorun
start, and the desktop's notifications."""

import json
import os
import socket
import subprocess
import tempfile
import threading
import time

from aiosmtpd.controller import Controller

from desktop_session import (
    MinimiseWatch,
    Screen,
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
# The longest wait for one step of an autorun start (about 2 s, then about 18 s more when idle).
AUTORUN_STEP = 90


class OpenConnections(ThreadingServer):
    """A page server that can end the connections it accepted, kept-alive ones included."""

    def __init__(self, address, handler):
        self.connections = set()
        self.lock = threading.Lock()
        super().__init__(address, handler)

    def process_request(self, request, client_address):
        with self.lock:
            self.connections.add(request)
        super().process_request(request, client_address)

    def shutdown_request(self, request):
        with self.lock:
            self.connections.discard(request)
        super().shutdown_request(request)

    def end_connections(self):
        with self.lock:
            connections = list(self.connections)
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:  # closed meanwhile
                pass


class FlakySite:
    """A page on flaky.test that answers until it is stopped; then connections are refused."""

    def __init__(self):
        self.server = OpenConnections((FLAKY_ADDRESS, 80), PageHandler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        # A connection the program kept alive would otherwise still be answered, and the site
        # would come back for a pass.
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server.end_connections()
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


def expect_flashing(run, icon):
    """Waits until the icon has shown two different pictures."""
    seen = set()

    def changed():
        seen.add(run.screen.picture(icon))
        return len(seen) >= 2

    wait_until(changed, START, "the icon does not flash")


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
        expect_flashing(run, icon)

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
    # Two steps, each on a timer of the program's: to the taskbar, and later into the tray. A busy
    # machine may delay either by any amount, so the waits are long and the check is their
    # order, as the X server saw it; the seconds are printed, not judged.
    home = run.home("autorun")
    home.write_profile(["http://site1.test/"], autorun=1)
    watch = MinimiseWatch()
    try:
        started = time.monotonic()
        program = run.start(home, args=("boot",))
        run.main_window(program)
        window = run.x_window(program)
        wait_until(lambda: watch.first("minimised", window.id) is not None, AUTORUN_STEP,
                   "the window was never minimised")
        minimised = time.monotonic() - started
        icon = wait_until(lambda: run.screen.tray_icons_of(program.pid), AUTORUN_STEP,
                          "the icon never docked")[0]
        docked = time.monotonic() - started
        expect(not run.screen.windows_of(program.pid), "the window is still shown")
        to_taskbar = watch.first("minimised", window.id)
        hidden = watch.first("unmapped", window.id)
        wait_until(lambda: watch.first("taken from the root", icon.id) is not None, EXIT,
                   "the X server never reported the icon's docking")
        into_tray = watch.first("taken from the root", icon.id)
        expect(hidden is not None, "the window went away without being unmapped")
        expect(to_taskbar < hidden, "the window was hidden before it was minimised")
        expect(to_taskbar < into_tray, "the icon docked before the window was minimised")
    finally:
        watch.close()
    screenshot("tray-autorun")
    print(f"# autorun start: on the taskbar after {minimised:.1f} s, in the tray after "
          f"{docked:.1f} s", flush=True)


class BusService:
    """One of the test's own services on the session bus (a script beside this one), logging
    what it receives to a file."""

    def __init__(self, script, folder):
        self.log = os.path.join(folder, script + ".log")
        ready = os.path.join(folder, script + ".ready")
        here = os.path.dirname(os.path.abspath(__file__))
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(here, script), self.log,
                                         ready])
        wait_until(lambda: os.path.exists(ready), EXIT, f"{script} did not start")

    def lines(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as lines:
            return [line.strip() for line in lines if line.strip()]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=EXIT)


class Notifications(BusService):
    """The test's desktop notification service, recording each request."""

    def __init__(self, folder):
        super().__init__("notification_service.py", folder)

    def received(self):
        """Every Notify, oldest first."""
        return [record for record in map(json.loads, self.lines()) if "closed" not in record]

    def closed(self):
        """The id of every CloseNotification, oldest first."""
        return [record["closed"] for record in map(json.loads, self.lines()) if "closed" in record]


def expect_down_notification(notifications, host):
    shown = wait_until(notifications.received, START, "no notification arrived")
    expect(len(shown) == 1, f"{len(shown)} notifications, not one: {shown}")
    note = shown[0]
    wanted = {
        "app_name": "Orvalis Pro",
        "summary": "Orvalis Pro Alert",
        "body": f"Server is down:\n\n{host}",
        "urgency": 2,
        "expire_timeout": 30000,
        "replaces_id": 0,
    }
    for key, value in wanted.items():
        expect(note.get(key) == value, f"the notification's {key} is {note.get(key)!r}, not {value!r}")


def notification(run):
    site = FlakySite()
    notifications = Notifications(run.home("notify-service").root)
    try:
        home = run.home("notify")
        home.write_profile(["http://flaky.test/"], interval=1)
        program = run.start(home)
        window, table = run.main_window(program)
        wait_rows(table, [{"Status": OK_STATUS.match}], "the page never answered OK",
                  program=program)
        icon = hide_to_tray(run, program, window)
        site.stop()
        expect_down_notification(notifications, "flaky.test")
        expect(not run.screen.popups_of(program.pid), "a balloon showed beside the notification")
        # The server comes back while the window is still hidden: "Server is down" goes.
        site = FlakySite()
        shown_id = notifications.received()[0]["id"]
        wait_until(lambda: shown_id in notifications.closed(), START,
                   "the notification stayed after the server came back")
        click(*run.screen.centre_of(icon), repeat=2)
        wait_until(lambda: run.screen.windows_of(program.pid), EXIT, "the window did not come back")
        run.expect_clean_close(program)
    finally:
        site.stop()
        notifications.stop()


class BareDisplay:
    """A second X display with no tray on it, as on a desktop without a notification area."""

    def __init__(self):
        self.file = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(self.file.fileno()), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"], pass_fds=(self.file.fileno(),), stderr=subprocess.DEVNULL)

        def number():
            self.file.seek(0)
            return self.file.read().decode().strip()

        self.name = ":" + wait_until(number, EXIT, "the second display did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=EXIT)
        self.file.close()


def no_tray(run):
    site = FlakySite()
    bare = BareDisplay()
    notifications = Notifications(run.home("no-tray-service").root)
    try:
        screen = Screen(bare.name)
        watch = MinimiseWatch(bare.name)
        home = run.home("no-tray")
        home.write_profile(["http://flaky.test/"], interval=1)
        env = home.environment()
        env["DISPLAY"] = bare.name
        program = run.start(home, env=env)
        window, table = run.main_window(program)
        wait_rows(table, [{"Status": OK_STATUS.match}], "the page never answered OK",
                  program=program)
        x_window = wait_until(lambda: screen.windows_of(program.pid), START, "no window")[0]
        press(button(window, "Hide to Tray"))
        wait_until(lambda: x_window.id in watch.poll(), EXIT, "the window was not minimised")
        site.stop()
        # The window stays on the taskbar (here: mapped), and the alert still reaches the desktop.
        expect_down_notification(notifications, "flaky.test")
        expect(screen.windows_of(program.pid), "the window was hidden with no tray to return from")
        watch.close()
        screen.request_close(x_window)
        code = program.wait_exit(EXIT)
        expect(code == 0, f"closing exited with {code}")
    finally:
        site.stop()
        notifications.stop()
        bare.stop()


def process_counters(pid):
    """(CPU seconds, context switches) of the whole process, all threads."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    switches = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as status:
                for line in status:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except FileNotFoundError:  # a thread that ended meanwhile
            pass
    return cpu, switches


def idle_figures(pid, seconds):
    cpu_before, switches_before = process_counters(pid)
    time.sleep(seconds)
    cpu_after, switches_after = process_counters(pid)
    return (100 * (cpu_after - cpu_before) / seconds,
            (switches_after - switches_before) / seconds)


def idle_cost(run):
    # A measurement, not a check: run on its own (bench/program_idle.sh), figures printed.
    seconds = float(os.environ.get("ORVALIS_IDLE_SECONDS", "60"))
    home = run.home("idle")
    home.write_profile(["http://site1.test/"], interval=1, metric="hours")
    program = run.start(home)
    window, table = run.main_window(program)
    wait_rows(table, [{"Status": OK_STATUS.match}], "the page never answered OK",
              program=program)
    time.sleep(1)
    shown = idle_figures(program.pid, seconds)
    hide_to_tray(run, program, window)
    time.sleep(1)
    hidden = idle_figures(program.pid, seconds)
    for name, (cpu, wakeups) in (("shown", shown), ("in the tray", hidden)):
        print(f"# idle {seconds:g} s, window {name}: {cpu:.3f} % CPU, {wakeups:.2f} "
              "context switches per second (all threads)", flush=True)


def status_notifier_tray(run):
    # A D-Bus tray host and no X11 tray in reach: Qt's D-Bus tray reports no double-clicks, so
    # there the host's activation (a single click) brings the window back.
    host = BusService("status_notifier_host.py", run.home("sni-service").root)
    try:
        home = run.home("sni")
        home.write_profile(["http://site1.test/"])
        program = run.start(home)
        window, _ = run.main_window(program)
        press(button(window, "Hide to Tray"))
        wait_until(lambda: not run.screen.windows_of(program.pid), EXIT,
                   "the window did not go away")
        item = wait_until(host.lines, EXIT, "no item registered with the D-Bus tray host")[0]
        expect(not run.screen.tray_icons_of(program.pid), "the icon docked in the X11 tray too")
        subprocess.run(["gdbus", "call", "--session", "--dest", item, "--object-path",
                        "/StatusNotifierItem", "--method", "org.kde.StatusNotifierItem.Activate",
                        "0", "0"], check=True, timeout=EXIT, stdout=subprocess.DEVNULL)
        wait_until(lambda: run.screen.windows_of(program.pid), EXIT,
                   "a single click on the D-Bus tray did not bring the window back")
        run.expect_clean_close(program)
    finally:
        host.stop()


# Run only when asked for by number.
MEASUREMENTS = [
    (90, "idle cost of the whole program", idle_cost),
]

SCENARIOS = [
    (50, "a server goes down while in the tray", down_alert),
    (51, "the tray menu's Exit asks first", menu_exit),
    (52, "an autorun start ends in the tray", autorun_start),
    (53, "alerts as desktop notifications", notification),
    (54, "no tray: minimised to the taskbar, notifications still show", no_tray),
    (55, "a D-Bus tray: a single click restores", status_notifier_tray),
]
