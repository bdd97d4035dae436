"""The end-to-end scenarios. Run by run.sh inside its namespace, display and session bus.

usage: scenarios.py PROGRAM [NUMBER...]
Prints "ok N name" or "FAIL N name: why" per scenario and a closing "N passed, N failed" line.
Each *_scenarios.py module lists its own scenarios under numbers of its own.
"""

import sys
import time
import traceback

import mail_scenarios
import pages_scenarios
import settings_scenarios
import tray_scenarios
import window_scenarios
from desktop_session import Failure, Screen, wait_until
from steps import START, Run

# Each module numbers its own scenarios.
MODULES = [
    window_scenarios,
    settings_scenarios,
    pages_scenarios,
    tray_scenarios,
    mail_scenarios,
]
SCENARIOS = sorted(scenario for module in MODULES for scenario in module.SCENARIOS)
MEASUREMENTS = sorted(tray_scenarios.MEASUREMENTS)


def main():
    program_path = sys.argv[1]
    chosen = {int(n) for n in sys.argv[2:]}
    screen = Screen()
    wait_until(screen.tray_ready, START, "the tray host did not start")
    passed = failed = 0
    for number, name, scenario in SCENARIOS + MEASUREMENTS:
        if (number not in chosen) if chosen else (number, name, scenario) in MEASUREMENTS:
            continue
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


if __name__ == "__main__":
    sys.exit(main())
