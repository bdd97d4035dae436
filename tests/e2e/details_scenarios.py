"""Scenarios of a site's past: the history the checker keeps and the Details window."""

import http.server
import os
import re
import sqlite3
import threading
import time

import pyatspi

from desktop_session import (
    Failure,
    application,
    children,
    click,
    descendants,
    fresh,
    screenshot,
    wait_until,
)
from local_servers import PageHandler, ThreadingServer
from steps import EXIT, OK_STATUS, START, expect, wait_rows

FLAKY = "http://flaky.test/"
FLAKY_ADDRESS = ("127.0.1.6", 80)
DETAILS_NAME = "Details of " + FLAKY


class FlakyServer:
    """A page on flaky.test that can be taken down and brought back."""

    def __init__(self):
        self.server = None

    def up(self):
        self.server = ThreadingServer(FLAKY_ADDRESS, PageHandler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def down(self):
        self.server.shutdown()
        self.server.server_close()
        self.server = None


def passes_since(history, since):
    """How many passes the history holds from `since` (seconds since the epoch) on."""
    if not os.path.exists(history):
        return 0
    with sqlite3.connect(f"file:{history}?mode=ro", uri=True, timeout=5) as db:
        return db.execute("SELECT count(*) FROM recent_passes WHERE time >= ?", (since,)).fetchone()[0]


def seconds_in(duration):
    """(least, most) seconds a shown duration such as "45 s" or "1 min" stands for."""
    match = re.fullmatch(r"(\d+) s", duration)
    if match:
        return int(match[1]), int(match[1])
    match = re.fullmatch(r"(\d+) min", duration)
    if match:
        return int(match[1]) * 60, int(match[1]) * 60 + 59
    raise Failure(f"the outage lasted {duration!r}, far longer than it did")


def value_of(window, caption):
    """The text a screen reader gives for the field named `caption`."""
    labels = descendants(window, lambda a: a.getRole() == pyatspi.ROLE_LABEL and a.name == caption)
    if not labels:
        raise Failure(f'the Details window has no field "{caption}"')
    return fresh(labels[0]).description


def outage_rows(window):
    """The outage list's rows as {header: text}."""
    lists = descendants(window, lambda a: a.name == "Outages")
    if not lists:
        raise Failure("the Details window has no outage list")
    table = fresh(lists[0]).queryTable()
    headers = [fresh(table.getColumnHeader(c)).name for c in range(table.nColumns)]
    return [
        {header: fresh(table.getAccessibleAt(row, c)).name for c, header in enumerate(headers)}
        for row in range(table.nRows)
    ]


def outage_in_details(run):
    server = FlakyServer()
    server.up()
    home = run.home("details")
    home.write_profile([FLAKY], interval=5)
    history = os.path.join(home.data, "Quennet", "Orvalis Pro", "history.sqlite")
    program = run.start(home)
    window, table = run.main_window(program)
    try:
        wait_rows(table, [{"Web Address": FLAKY, "Status": OK_STATUS.match}], "the page never answered",
                  timeout=30, program=program)
        stopped = time.time()
        server.down()
        wait_rows(table, [{"Status": "SERVER DOWN"}], "the stopped server was never SERVER DOWN",
                  timeout=40, program=program)
        # Three passes see the server down: the history says how many passes there were.
        wait_until(lambda: passes_since(history, int(stopped) + 1) >= 3, 60,
                   "the history never held three passes of the outage")
        server.up()
        wait_rows(table, [{"Status": "WAS DOWN"}], "the server's return was never seen",
                  timeout=40, program=program)
        back = time.time()
    finally:
        if server.server:
            server.down()

    x, y = table.centre(0, "Web Address")
    click(x, y, repeat=2)
    app = application(program.pid, START)

    def details():
        for candidate in children(app):
            if candidate is not None and candidate.name == DETAILS_NAME:
                return candidate
        return None

    found = wait_until(details, START, "a double-click on the row opened no Details window")
    rows = wait_until(lambda: outage_rows(found) or None, EXIT, "the Details window lists no outage")
    expect(len(rows) == 1, f"the Details window lists {len(rows)} outages: {rows}")
    expect(rows[0]["Seen"] == "SERVER DOWN", f"the outage saw {rows[0]['Seen']!r}")
    least, most = seconds_in(rows[0]["Duration"])
    # Three passes five seconds apart failed, so the outage spans two pauses at least; it cannot
    # have lasted longer than the server was seen gone.
    expect(most >= 10 and least <= back - stopped + 1,
           f"the outage lasted {rows[0]['Duration']}, the server was down {back - stopped:.0f} s")
    day = value_of(found, "Last 24 hours")
    expect(re.match(r"\d+\.\d\d % ", day) and not day.startswith("100.00"),
           f"the uptime of the last 24 hours reads {day!r}")
    summary = wait_until(
        lambda: [a for a in descendants(found, lambda a: a.name == "Response time chart")],
        EXIT, "no chart")[0]
    expect(fresh(summary).description.startswith("Response time, last 24 hours: median "),
           f"the chart says {summary.description!r}")
    screenshot("details-after-outage")
    run.expect_clean_close(program)


SCENARIOS = [
    (80, "an outage in the Details window", outage_in_details),
]
