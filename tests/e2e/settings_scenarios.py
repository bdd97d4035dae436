"""Scenarios of the settings dialog: the checking pace, the login entry, the connect mode."""

import os
import time

import pyatspi

from desktop_session import (
    Failure,
    Program,
    application,
    button,
    click,
    descendants,
    keys,
    press,
    screenshot,
    text_of,
    type_text,
    wait_until,
    windows,
    xdotool,
)
from steps import EXIT, OK_STATUS, START, expect

SETTINGS = "Settings"
AUTORUN = "Run whenever you log in"
# The longest wait for a pass at the six-second pace, with room for a machine under load.
PACE_BOUND = 60
RESTART = "Please exit from the software and run it again to activate the new Connect Mode"
CLOSE_QUESTION = "Do you really want to exit?"
REFUSED = "Please enter a whole number."


def centre(accessible):
    extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x + extents.width // 2, extents.y + extents.height // 2


def control(window, name):
    """The control with this accessible name; its label, which shows the same text, is passed."""
    matches = descendants(window, lambda a: a.name == name and a.getRole() != pyatspi.ROLE_LABEL)
    if not matches:
        raise Failure(f'no control "{name}" in the settings dialog')
    return matches[0]


def open_settings(run, program, main):
    """Clicks the main window's Settings button; the dialog once it shows, with the focus."""
    click(*centre(button(main, SETTINGS)))
    app = application(program.pid)
    dialog = wait_until(lambda: windows(app, SETTINGS), EXIT, "Settings did not open a dialog")[0]
    x_window = wait_until(
        lambda: run.screen.windows_of(program.pid, SETTINGS), EXIT, "no X window titled Settings"
    )[0]
    xdotool("windowfocus", "--sync", x_window.id)
    return dialog


def dialog_gone(program):
    return not windows(application(program.pid), SETTINGS)


def shows(program, text):
    """The program's message box saying `text`, or None."""
    for window in windows(application(program.pid)):
        if text in text_of(window):
            return window
    return None


def message_box(program, text):
    """The program's message box saying `text`, once it shows."""
    return wait_until(lambda: shows(program, text), EXIT, f'no message "{text}"')


def settings_of(home):
    return home.read_profile().get("Settings", {})


def stamp_seconds(status):
    """The time of day of an "OK hh:mm:ss" status, in seconds."""
    hours, minutes, seconds = map(int, status[3:].split(":"))
    return hours * 3600 + minutes * 60 + seconds


def status_times(table, passes, timeout):
    """Row 0's distinct OK statuses, with the time each was first seen: the one it shows now and
    then `passes` new ones, each within `timeout` of the one before it."""
    seen = []

    def next_status():
        try:
            text = table.text(0, "Status")
        except LookupError:
            return False
        if text and OK_STATUS.match(text) and (not seen or seen[-1][0] != text):
            seen.append((text, time.monotonic()))
            return True
        return False

    for count in range(passes + 1):
        wait_until(next_status, timeout, f"row 0 showed only {count - 1} new passes: {seen}")
    return seen


def new_pace(run):
    # An hourly check: without the dialog there would be no second pass during the scenario.
    home = run.home("pace")
    home.write_profile(["http://site1.test/"], interval=1, metric="hours")
    program = run.start(home)
    main, table = run.main_window(program)
    wait_until(
        lambda: OK_STATUS.match(table.text(0, "Status")), START, "the first pass never ended"
    )

    dialog = open_settings(run, program, main)
    click(*centre(control(dialog, "Check every")))
    keys("ctrl+a")
    type_text("6 s")
    click(*centre(button(dialog, "OK")))
    press(button(message_box(program, REFUSED), "OK"))
    wait_until(lambda: not shows(program, REFUSED), EXIT, "the message stayed after OK")
    # The dialog stays, its interval selected: typing replaces it, as the user would expect.
    x_window = run.screen.windows_of(program.pid, SETTINGS)
    expect(x_window, "the dialog closed on an interval that is not a whole number")
    xdotool("windowfocus", "--sync", x_window[0].id)
    type_text("6")
    keys("Tab", "Home")  # the unit list: its first item, "seconds"
    screenshot("settings-dialog")
    click(*centre(button(dialog, "OK")))
    wait_until(lambda: dialog_gone(program), EXIT, "OK did not close the dialog")
    closed = time.monotonic()

    wait_until(
        lambda: settings_of(home).get("UpdateInterval") == "6"
        and settings_of(home).get("UpdateMetric") == "seconds",
        EXIT,
        f"the profile holds {settings_of(home)} after OK, not 6 seconds",
    )
    # The checker reads the interval every three seconds while it waits, so the next pass
    # comes within a few seconds of OK and the ones after it six seconds apart. The statuses'
    # own times tell how far apart the passes ran: never less than the interval (to the
    # second), however busy the machine; the bound above only tells six seconds from an hour.
    seen = status_times(table, 2, PACE_BOUND)
    passes = [(text, round(at - closed, 1)) for text, at in seen]
    print(f"# statuses after OK, with seconds since OK: {passes}", flush=True)
    fresh = seen[1:]  # the first entry is the status the hourly pass left
    for (earlier, _), (later, _) in zip(fresh, fresh[1:]):
        apart = (stamp_seconds(later) - stamp_seconds(earlier)) % 86400
        expect(5 <= apart < PACE_BOUND, f"passes ran {apart} s apart ({earlier}, {later}), not 6")
    run.expect_clean_close(program)


def parse_exec(value):
    """An Exec value as a launcher reads it: string escapes, quoted arguments, field codes."""
    line = ""
    escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    chars = iter(value)
    for c in chars:
        line += escapes[next(chars)] if c == "\\" else c
    arguments, i = [], 0
    while i < len(line):
        if line[i] == " ":
            i += 1
            continue
        argument = ""
        if line[i] == '"':
            i += 1
            while line[i] != '"':
                if line[i] == "\\":
                    i += 1
                argument += line[i]
                i += 1
            i += 1
        else:
            while i < len(line) and line[i] != " ":
                argument += line[i]
                i += 1
        arguments.append(argument.replace("%%", "%"))
    return arguments


def autorun_entry(run):
    home = run.home("autorun")
    home.write_profile(["http://site1.test/"])
    entry = os.path.join(home.config, "autostart", "OrvalisPro.desktop")
    program = run.start(home)
    main, _ = run.main_window(program)

    dialog = open_settings(run, program, main)
    click(*centre(control(dialog, AUTORUN)))
    click(*centre(button(dialog, "OK")))
    wait_until(lambda: os.path.exists(entry), EXIT, "checking autorun wrote no login entry")
    expect(settings_of(home).get("Autorun") == "1", f"the profile holds {settings_of(home)}")
    with open(entry) as text:
        lines = text.read().splitlines()
    exec_lines = [line[len("Exec="):] for line in lines if line.startswith("Exec=")]
    expect(len(exec_lines) == 1, f"the entry has {len(exec_lines)} Exec lines: {lines}")
    argv = parse_exec(exec_lines[0])
    expected = [os.path.realpath(run.program_path), "boot"]
    expect(argv == expected, f"the entry runs {argv}, not {expected}")

    # With autorun on the close asks first.
    run.screen.request_close(run.x_window(program))
    press(button(message_box(program, CLOSE_QUESTION), "Yes"))
    code = program.wait_exit(EXIT)
    expect(code == 0, f"closing exited with {code}")

    # What the desktop does at the next login: run the Exec line.
    booted = Program(argv[0], home, argv[1:])
    run.programs.append(booted)
    application(booted.pid, START)
    with open(f"/proc/{booted.pid}/cmdline", "rb") as cmdline:
        started = cmdline.read().split(b"\0")[:-1]
    expect(started == [a.encode() for a in expected], f"the login entry started {started}")
    expect(booted.running(), f"the autorun start ended with {booted.process.returncode}")
    booted.stop()

    # Unchecking deletes the entry again.
    program = run.start(home)
    main, _ = run.main_window(program)
    dialog = open_settings(run, program, main)
    click(*centre(control(dialog, AUTORUN)))
    click(*centre(button(dialog, "OK")))
    wait_until(lambda: not os.path.exists(entry), EXIT, "unchecking left the login entry")
    wait_until(
        lambda: settings_of(home).get("Autorun") == "0", EXIT, "Autorun=0 was not saved"
    )
    run.expect_clean_close(program)


def connect_mode(run):
    home = run.home("connect-mode")
    home.write_profile(["http://site1.test/"])
    program = run.start(home)
    main, _ = run.main_window(program)

    # Changed and cancelled: no notice, nothing stored. The dialog opens with the focus on OK,
    # so one step back in the tab order is the connect-mode list.
    open_settings(run, program, main)
    keys("shift+Tab", "End", "Escape")
    wait_until(lambda: dialog_gone(program), EXIT, "Escape did not close the dialog")
    # Cancel saves the settings too; the hand-written profile had no mail fields.
    wait_until(lambda: "SmtpServer" in settings_of(home), EXIT, "Cancel saved no settings")
    expect(settings_of(home).get("DialupMode") == "0", f"Cancel stored {settings_of(home)}")

    # A notice would come before the window takes the next click, so the dialog opening again
    # shows there was none.
    dialog = open_settings(run, program, main)
    expect(not shows(program, RESTART), "Cancel showed the restart notice")
    keys("shift+Tab", "End")
    click(*centre(button(dialog, "OK")))
    notice = message_box(program, RESTART)
    screenshot("settings-connect-mode-notice")
    press(button(notice, "OK"))
    wait_until(lambda: not shows(program, RESTART), EXIT, "the notice stayed after OK")
    wait_until(
        lambda: settings_of(home).get("DialupMode") == "1", EXIT, "DialupMode=1 was not saved"
    )
    run.expect_clean_close(program)


SCENARIOS = [
    (20, "Settings sets the checking pace", new_pace),
    (21, "autorun writes a login entry that starts with boot", autorun_entry),
    (22, "a new connect mode asks for a restart", connect_mode),
]
