"""The end-to-end scenarios. Run by run.sh inside its namespace, display and session bus.

usage: scenarios.py PROGRAM [NUMBER...]
Prints "ok N name" or "FAIL N name: why" per scenario and a closing "N passed, N failed" line.
Each *_scenarios.py module lists its own scenarios under numbers of its own.
"""

import sys

import details_scenarios
import mail_scenarios
import pages_scenarios
import settings_scenarios
import tray_scenarios
import window_scenarios
from desktop_session import Screen, wait_until
from steps import START, run_scenarios

# Each module numbers its own scenarios.
MODULES = [
    window_scenarios,
    settings_scenarios,
    pages_scenarios,
    tray_scenarios,
    mail_scenarios,
    details_scenarios,
]
SCENARIOS = sorted(scenario for module in MODULES for scenario in module.SCENARIOS)
MEASUREMENTS = sorted(tray_scenarios.MEASUREMENTS)


def main():
    program_path = sys.argv[1]
    chosen = {int(n) for n in sys.argv[2:]}
    screen = Screen()
    wait_until(screen.tray_ready, START, "the tray host did not start")
    selected = [
        entry
        for entry in SCENARIOS + MEASUREMENTS
        if (entry[0] in chosen if chosen else entry not in MEASUREMENTS)
    ]
    return run_scenarios(program_path, screen, selected)


if __name__ == "__main__":
    sys.exit(main())
