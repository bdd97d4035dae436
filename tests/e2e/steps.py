"""Steps and checks the end-to-end scenarios share: one Run per scenario, row and address waits."""

import re
import sys
import time
import traceback

from desktop_session import (
    TITLE,
    Failure,
    Home,
    Program,
    application,
    text_of,
    wait_until,
    windows,
    SiteTable,
    xdotool,
)

QUESTION = (
    "Do you accept these terms of use ?  (If you click Yes this message will not appear again)"
)
OK_STATUS = re.compile(r"^OK \d\d:\d\d:\d\d$")
FAILED_STATUSES = ("Page Not Found", "No Connection", "SERVER DOWN")

# Generous bounds: the program answers in milliseconds, the machine may be busy. A close that
# ends within EXIT did not wait out the close's 20 s wait for its threads.
START = 45
EXIT = 15


class Run:
    """What one scenario started; everything is stopped and removed when it ends."""

    def __init__(self, program_path, screen):
        self.program_path = program_path
        self.screen = screen
        self.homes = []
        self.programs = []

    def home(self, name):
        home = Home(name)
        self.homes.append(home)
        return home

    def start(self, home, args=(), env=None):
        program = Program(self.program_path, home, args, env)
        self.programs.append(program)
        return program

    def close(self):
        for program in self.programs:
            program.stop()
        for home in self.homes:
            home.remove()

    # ---- steps several scenarios share ----

    def terms_box(self, program):
        """The terms question of a running program, once it shows."""
        app = application(program.pid, START)

        def find():
            if not program.running():
                raise Failure(f"the program ended with {program.process.returncode} before asking")
            for window in windows(app):
                if QUESTION in text_of(window):
                    return window
            return None

        return wait_until(find, START, "the terms question did not show")

    def main_window(self, program):
        """(accessible window, site table) of the program's main window, once it shows."""
        app = application(program.pid, START)

        def find():
            if not program.running():
                raise Failure(f"the program ended with {program.process.returncode}")
            for window in windows(app):
                try:
                    return window, SiteTable(window)
                except Failure:
                    continue
            return None

        return wait_until(find, START, "the main window did not show")

    def x_window(self, program):
        return wait_until(
            lambda: self.screen.windows_of(program.pid), START, "no X window titled " + TITLE
        )[0]

    def focus(self, program):
        """Gives the main window the keyboard focus, as clicking into it would."""
        xdotool("windowfocus", "--sync", self.x_window(program).id)

    def close_and_wait(self, program, bound=EXIT):
        """Requests a close through the close box; returns (exit code, seconds it took)."""
        window = self.x_window(program)
        started = time.monotonic()
        self.screen.request_close(window)
        code = program.wait_exit(bound)
        return code, time.monotonic() - started

    def expect_clean_close(self, program):
        code, _ = self.close_and_wait(program)
        if code != 0:
            tail = "\n".join(program.stderr().splitlines()[-60:])
            raise Failure(f"closing exited with {code}; its last words:\n{tail}")


def expect(condition, message):
    if not condition:
        raise Failure(message)


def wait_rows(table, expected, what, timeout=10, program=None):
    """Waits until the table's rows match `expected`: a list of {header: text or predicate}."""

    def matches():
        if program is not None and not program.running():
            raise Failure(f"{what}: the program ended with {program.process.returncode}")
        rows = table.rows()
        if len(rows) != len(expected):
            return False
        for row, wanted in zip(rows, expected):
            for header, value in wanted.items():
                ok = value(row[header]) if callable(value) else row[header] == value
                if not ok:
                    return False
        return True

    try:
        wait_until(matches, timeout, what)
    except Failure as failure:
        if program is not None and not program.running():
            raise
        try:
            rows = table.rows()
        except Exception:
            raise failure
        raise Failure(f"{failure}; rows now {rows}")


def expect_address(table, row, address, action):
    """Waits until the row's address is `address`, which `action` should have set."""
    try:
        wait_until(lambda: table.text(row, "Web Address") == address, EXIT, "")
    except Failure:
        raise Failure(f"{action} gave {table.text(row, 'Web Address')!r}, not {address!r}")



def run_scenarios(program_path, screen, scenarios):
    """Runs each (number, name, scenario) with a Run of its own; prints "ok N name" or
    "FAIL N name: why" per scenario and a closing "N passed, N failed" line. Returns the exit
    code: 1 when any failed."""
    passed = failed = 0
    for number, name, scenario in scenarios:
        run = Run(program_path, screen)
        started = time.monotonic()
        try:
            scenario(run)
        except Failure as failure:
            print(f"FAIL {number} {name}: {failure}", flush=True)
            failed += 1
        except Exception as error:  # a fault in the harness or a bus error: still one line
            print(f"FAIL {number} {name}: {type(error).__name__}: {error}", flush=True)
            traceback.print_exc(file=sys.stderr)
            failed += 1
        else:
            print(f"ok {number} {name} ({time.monotonic() - started:.1f} s)", flush=True)
            passed += 1
        finally:
            run.close()
    print(f"{passed} passed, {failed} failed", flush=True)
    return 1 if failed else 0
