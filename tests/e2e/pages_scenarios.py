"""Scenarios of the pages the program hands to the browser: help, distribution and free gift."""

import os
import stat
import urllib.parse

from desktop_session import (
    Failure,
    application,
    button,
    press,
    screenshot,
    text_of,
    wait_until,
    windows,
)
from steps import EXIT, expect

PAGE_FILE = "temp_webtool_help.html"
# An unbranded copy sends the gift button to the club's redirect link.
CLUB_LINK = "http://tellmark-club.example/url2/?r=1&u=http://tellmark-club.example"
HELP_FAILED = "Unable to show help through your Internet browser"
BROWSER_FAILED = (
    "Unable to activate your Internet browser\n\nPlease activate your browser and enter the "
    "address:\n\n"
)


def start_with_own_temp(run, name, open_exit=0):
    """Starts the program with a temporary folder of its own and a browser stand-in that ends
    with `open_exit`; returns (program, page path)."""
    home = run.home(name)
    home.write_profile([])
    temp = os.path.join(home.root, "tmp")
    os.makedirs(temp)
    env = home.environment()
    env.update(TMPDIR=temp, ORVALIS_E2E_OPEN_EXIT=str(open_exit))
    return home, run.start(home, env=env), os.path.join(temp, PAGE_FILE)


def opened(home):
    """What the browser stand-in was asked to open, one entry a request."""
    try:
        with open(home.opened) as log:
            return log.read().splitlines()
    except FileNotFoundError:
        return []


def flat(text):
    return " ".join(text.split())


def pages_opened(run):
    home, program, page = start_with_own_temp(run, "pages")
    window, _ = run.main_window(program)
    handed = "file://" + urllib.parse.quote(page)
    link = CLUB_LINK.replace("&", "&amp;")
    steps = [
        (
            "Help",
            ["<title>Orvalis Pro</title>", "Brought to you by", f'href="{link}">The Tellmark Club'],
        ),
        (
            "Distribute This Software",
            ["Master Resale/Giveaway Rights", "/dl/OrvalisProMiniSite.zip'>click here</a>"],
        ),
        ("Get Your Free Gift", [f'URL={link}">', f'<a href="{link}"']),
    ]
    for count, (name, marks) in enumerate(steps, 1):
        press(button(window, name))
        try:
            wait_until(lambda: len(opened(home)) >= count, EXIT, "")
        except Failure:
            raise Failure(f"{name}: the browser was asked to open {opened(home)}")
        expect(opened(home)[-1] == handed, f"{name}: the browser got {opened(home)[-1]!r}")
        with open(page, encoding="utf-8") as written:
            content = written.read()
        for mark in marks:
            expect(mark in content, f"{name}: the page lacks {mark!r}")
        mode = stat.S_IMODE(os.stat(page).st_mode)
        expect(mode == 0o600, f"{name}: the page has mode {mode:o}")
    expect(len(opened(home)) == len(steps), f"the browser was asked {opened(home)}")
    run.expect_clean_close(program)
    expect(not os.path.exists(page), "the close left the page behind")


def pages_refused(run):
    home, program, page = start_with_own_temp(run, "pages-refused", open_exit=3)
    window, _ = run.main_window(program)
    app = application(program.pid)

    def box_saying(message):
        for candidate in windows(app):
            if flat(message) in flat(text_of(candidate)):
                return candidate
        return None

    for name, message, picture in [
        ("Help", HELP_FAILED, "help-refused"),
        ("Get Your Free Gift", BROWSER_FAILED + CLUB_LINK, "free-gift-refused"),
    ]:
        asked = len(opened(home))
        press(button(window, name))
        box = wait_until(lambda: box_saying(message), EXIT, f"{name}: no message {message!r}")
        expect(len(opened(home)) == asked + 1, f"{name}: the browser was asked {opened(home)}")
        screenshot(picture)
        press(button(box, "OK"))
        wait_until(lambda: not box_saying(message), EXIT, f"{name}: the message stayed after OK")
    expect(program.running(), f"the program ended with {program.process.returncode}")
    run.expect_clean_close(program)
    expect(not os.path.exists(page), "the close left the page behind")


SCENARIOS = [
    (30, "Help, Distribute and the gift hand their page to the browser", pages_opened),
    (31, "a refusing browser is reported", pages_refused),
]
