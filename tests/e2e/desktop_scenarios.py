"""The program in desktops nobody here wrote: an X session with a window manager (xfwm4), a panel
with its status tray (xfce4-panel) and a notification service (xfce4-notifyd); and a Wayland
compositor (Weston, headless). Run by run.sh --desktop=xfce or --desktop=weston.

usage: desktop_scenarios.py xfce|weston PROGRAM [NUMBER...]
"""

import os
import random
import re
import subprocess
import sys
import time

from Xlib import X, Xatom, protocol

from desktop_session import (
    TITLE,
    Failure,
    Screen,
    application,
    button,
    click,
    press,
    screenshot,
    wait_until,
    xdotool,
)
from tray_scenarios import BusService
from steps import EXIT, START, expect, run_scenarios

ROUNDS = int(os.environ.get("ORVALIS_E2E_ROUNDS", "20"))
NORMAL_STATE, ICONIC_STATE = 1, 3


class Session(Screen):
    """The X display with its window manager and panel."""

    def windows_of_process(self, pid):
        """Every window the process made, at the top or one level inside a frame, as
        (window, top); windows that vanish meanwhile are passed over."""
        net_pid = self.atom("_NET_WM_PID")
        for top in self.root.query_tree().children:
            try:
                inside = top.query_tree().children
            except Exception:  # a window that vanished meanwhile
                continue
            for window in [top, *inside]:
                try:
                    owner = window.get_full_property(net_pid, Xatom.CARDINAL)
                except Exception:  # a window that vanished meanwhile
                    continue
                if owner is not None and owner.value[0] == pid:
                    yield window, top

    def client_of(self, pid):
        """The program's main window as the program made it (inside the window manager's frame):
        (client, frame), or None while it has none with the title."""
        for window, top in self.windows_of_process(pid):
            try:
                if window.get_wm_name() == TITLE and not window.get_attributes().override_redirect:
                    return window, top
            except Exception:  # a window that vanished meanwhile
                continue
        return None

    def wm_state(self, window):
        state = window.get_full_property(self.atom("WM_STATE"), self.atom("WM_STATE"))
        return state.value[0] if state else None

    def active_window(self):
        active = self.root.get_full_property(self.atom("_NET_ACTIVE_WINDOW"), Xatom.WINDOW)
        return active.value[0] if active else None

    def where(self, pid):
        """(client, frame, frame's top-left) while the window is on screen: viewable, mapped
        and in the normal state; None otherwise."""
        found = self.client_of(pid)
        if not found:
            return None
        client, frame = found
        try:
            if client.get_attributes().map_state != X.IsViewable:
                return None
            if self.wm_state(client) != NORMAL_STATE:
                return None
            geometry = frame.get_geometry()
        except Exception:  # the window manager made a new frame meanwhile
            return None
        return client, frame, (geometry.x, geometry.y)

    def panel(self):
        """The panel's own window."""
        for top in self.root.query_tree().children:
            try:
                for window in [top, *top.query_tree().children]:
                    if window.get_wm_class() and "xfce4-panel" in window.get_wm_class():
                        if window.get_attributes().map_state == X.IsViewable:
                            return window
            except Exception:  # a window that vanished meanwhile
                continue
        return None

    def panel_pixels(self, panel):
        geometry = panel.get_geometry()
        image = panel.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
        return geometry.width, geometry.height, image.data

    def changed_spot(self, panel, before):
        """The screen point in the middle of what differs in the panel from `before`; None
        while nothing does."""
        width, height, now = self.panel_pixels(panel)
        if len(now) != len(before[2]) or (width, height) != before[:2]:
            return None
        stride = len(now) // height
        xs, ys = [], []
        for y in range(height):
            row = slice(y * stride, y * stride + width * 4)
            if now[row] == before[2][row]:
                continue
            for x in range(width):
                if now[y * stride + x * 4:y * stride + x * 4 + 3] != \
                        before[2][y * stride + x * 4:y * stride + x * 4 + 3]:
                    xs.append(x)
                    ys.append(y)
        if not xs:
            return None
        origin = panel.translate_coords(self.root, 0, 0)
        return -origin.x + (min(xs) + max(xs)) // 2, -origin.y + (min(ys) + max(ys)) // 2


def expect_back(session, program, place, road, round_number):
    """The window is on screen, in front, where it was."""
    what = f"{road}, round {round_number}"
    client, _, now = wait_until(lambda: session.where(program.pid), EXIT,
                                f"the window did not come back ({what})")
    expect(now == place, f"the window came back at {now}, not at {place} ({what})")
    wait_until(lambda: session.active_window() == client.id, EXIT,
               f"the window came back but is not the active one ({what})")


def expect_away(session, program, road, round_number):
    wait_until(lambda: not session.where(program.pid), EXIT,
               f"the window did not go away ({road}, round {round_number})")
    found = session.client_of(program.pid)
    # Hidden means withdrawn: neither mapped nor left iconic for a taskbar to show.
    expect(found is None or found[0].get_attributes().map_state != X.IsViewable,
           f"the window is still mapped ({road}, round {round_number})")


def hide_and_restore(run):
    session = run.screen
    panel = wait_until(session.panel, START, "no panel on the screen")
    empty_panel = session.panel_pixels(panel)
    home = run.home("xfce")
    home.write_profile(["http://site1.test/"])
    program = run.start(home)
    window, _ = run.main_window(program)
    client, _, place = wait_until(lambda: session.where(program.pid), START, "no window on screen")
    screenshot("xfce-window-shown")
    hide = button(window, "Hide to Tray")
    icon_spot = None
    started = time.monotonic()
    for road in ("Hide to Tray", "the minimise box"):
        for round_number in range(ROUNDS):
            if road == "Hide to Tray":
                press(hide)
            else:
                xdotool("windowminimize", client.id)
            expect_away(session, program, road, round_number)
            spot = wait_until(lambda: session.changed_spot(panel, empty_panel), EXIT,
                              f"no icon in the panel ({road}, round {round_number})")
            if icon_spot is None:
                icon_spot = spot
                screenshot("xfce-in-the-tray")
            if round_number % 2 == 0:
                click(*spot)
                back_by = "a click on the tray icon"
            else:
                again = run.start(home)
                code = again.wait_exit(START)
                expect(code == 0, f"the second start exited with {code}")
                back_by = "a second start"
            expect_back(session, program, place, f"{road}, back by {back_by}", round_number)
            client = session.client_of(program.pid)[0]
    took = time.monotonic() - started
    print(f"# {2 * ROUNDS} rounds of hide and restore in {took:.1f} s", flush=True)
    screenshot("xfce-window-restored")
    session.request_close(client)
    code = program.wait_exit(EXIT)
    expect(code == 0, f"closing exited with {code}")


# ---- closing in the first pass ------------------------------------------------------------------

CLOSE_STARTS = 10
# How a user's close request reaches the program here: xfwm4's key, its frame's close button and
# a taskbar's "Close" (_NET_CLOSE_WINDOW to the window manager), for each of which xfwm4 sends
# WM_DELETE_WINDOW itself; and that message sent straight to the window.
CLOSE_ROADS = ("alt+F4", "the close button", "_NET_CLOSE_WINDOW", "WM_DELETE_WINDOW")


def close_button(session, client):
    """(frame, button window, screen point in its middle) of the close button on xfwm4's frame: the
    rightmost of the small windows in the frame's title bar (the corners touch its edges); None
    while the client has no frame."""
    frame = client.query_tree().parent
    if frame.id == session.root.id:
        return None
    frame_width = frame.get_geometry().width
    title_height = client.get_geometry().y
    buttons = []
    for child in frame.query_tree().children:
        place = child.get_geometry()
        if child.get_attributes().map_state != X.IsViewable or child.id == client.id:
            continue
        if place.y != 0 or place.height != title_height or place.width >= 2 * place.height:
            continue
        if place.x == 0 or place.x + place.width >= frame_width:
            continue
        buttons.append((place.x, child.id, child, place))
    if not buttons:
        return None
    _, _, button_window, place = max(buttons)
    origin = button_window.translate_coords(session.root, 0, 0)
    return frame, button_window, (-origin.x + place.width // 2, -origin.y + place.height // 2)


def silent_requests():
    """How many connections the silent server has taken so far."""
    try:
        with open(os.environ["ORVALIS_E2E_SILENT_LOG"]) as log:
            return sum(1 for _ in log)
    except FileNotFoundError:
        return 0


def send_close(session, road, client):
    """Makes one close request by `road`; every step before it waits for what it needs."""
    if road == "WM_DELETE_WINDOW":
        # To the framed client itself: the toolkit's unmapped leader window bears the same title
        # (a search by name finds it first) and drops a close sent there.
        session.request_close(client)
    elif road == "_NET_CLOSE_WINDOW":
        # Sent as a taskbar sends it (source 2: a pager or taskbar).
        event = protocol.event.ClientMessage(
            window=client, client_type=session.atom("_NET_CLOSE_WINDOW"),
            data=(32, [X.CurrentTime, 2, 0, 0, 0]))
        session.root.send_event(
            event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        session.display.flush()
    elif road == "alt+F4":
        # The key goes where the focus is, as a person's would: to the window once it is the
        # active one.
        wait_until(lambda: session.active_window() == client.id, START,
                   "the window never became the active one")
        xdotool("key", "alt+F4")
    else:
        frame, button_window, (x, y) = wait_until(lambda: close_button(session, client), START,
                                                  "no close button on the window's frame")
        xdotool("mousemove", x, y)
        # The pointer's child is 0 (no window) while it is over the frame's bare border.
        wait_until(lambda: getattr(frame.query_pointer().child, "id", 0) == button_window.id, START,
                   "the pointer did not reach the close button")
        xdotool("click", 1)


def output(command, timeout=EXIT):
    """What a diagnostic tool printed, or why it printed nothing."""
    try:
        return subprocess.run(command, capture_output=True, text=True, timeout=timeout,
                              env=dict(os.environ, DEBUGINFOD_URLS="")).stdout
    except FileNotFoundError:
        return f"({command[0]} is not installed)"
    except subprocess.TimeoutExpired:
        return f"({command[0]} did not finish within {timeout} s)"


def diagnosis(session, program, name):
    """What the program and X looked like while a close went unanswered, written to
    <screenshots>/<name>.txt; returns a summary."""
    lines = [f"process {program.pid}, its windows:"]
    for window, top in session.windows_of_process(program.pid):
        try:
            attributes = window.get_attributes()
            properties = output(["xprop", "-id", str(window.id), "WM_NAME", "WM_STATE",
                                 "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR"])
            lines.append(f"  {window.id:#x} in {top.id:#x}: map state {attributes.map_state}"
                         f", override redirect {attributes.override_redirect}")
            lines += ["    " + line for line in properties.splitlines()]
        except Exception:  # a window that vanished meanwhile
            continue
    focus = session.display.get_input_focus().focus
    lines.append(f"active window: {session.active_window() or 0:#x}, "
                 f"focus: {getattr(focus, 'id', focus):#x}")
    lines.append(f"on screen: {bool(session.where(program.pid))}")
    tree = output(["xwininfo", "-root", "-tree"])
    stacks = output(["gdb", "-p", str(program.pid), "-batch", "-ex", "thread apply all bt"], 120)
    main_thread = next((block.splitlines()[:30] for block in stacks.split("\nThread ")
                        if block.startswith("1 (")), [])
    folder = os.environ.get("ORVALIS_E2E_SCREENSHOTS", "screenshots")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"{name}.txt")
    with open(path, "w") as out:
        out.write("\n".join([*lines, "", "stderr:", program.stderr(), "", "threads:", stacks,
                             "", "X windows:", tree]))
    screenshot(name)
    return "\n".join([*lines, "main thread:", *main_thread, f"(all of it in {path})"])


def one_close_in_the_first_pass(run):
    # Ten starts, each closed by one request at a random moment of the first pass while one site
    # hangs on the silent server; each must end the program, exit code 0.
    session = run.screen
    seed = int(os.environ.get("ORVALIS_E2E_SEED", random.randrange(1 << 32)))
    chance = random.Random(seed)
    print(f"# seed {seed} (ORVALIS_E2E_SEED repeats the moments)", flush=True)
    failures = []
    for attempt in range(CLOSE_STARTS):
        road = CLOSE_ROADS[attempt % len(CLOSE_ROADS)]
        home = run.home(f"close-once-{attempt}")
        home.write_profile(["http://silent.test/", "http://site1.test/"])
        asked_before = silent_requests()
        program = run.start(home)
        client, _, _ = wait_until(lambda: session.where(program.pid), START,
                                  f"start {attempt + 1}: no window on screen")
        shown = time.monotonic()
        time.sleep(chance.uniform(0, 4))  # the random moment itself, not a wait for anything
        send_close(session, road, client)
        sent = time.monotonic()
        hanging = silent_requests() > asked_before
        what = (f"start {attempt + 1} of {CLOSE_STARTS}: {road} {sent - shown:.2f} s after the "
                f"window showed, {'while' if hanging else 'before'} the silent server held a fetch")
        try:
            code = program.wait_exit(EXIT)
        except Failure:
            found = diagnosis(session, program, f"xfce-close-once-{attempt + 1}")
            resent = time.monotonic()
            session.request_close(client)
            try:
                program.wait_exit(EXIT)
                again = f"a second WM_DELETE_WINDOW closed it in {time.monotonic() - resent:.1f} s"
            except Failure:
                again = "a second WM_DELETE_WINDOW did not close it either"
            failures.append(f"{what}: still running after {EXIT} s; {again}\n{found}")
            print(f"# {what}: NOT CLOSED; {again}", flush=True)
            program.stop()
            continue
        took = time.monotonic() - sent
        print(f"# {what}: exited {code} after {took:.3f} s", flush=True)
        if code != 0:
            tail = "\n".join(program.stderr().splitlines()[-30:])
            failures.append(f"{what}: exited with {code}; its last words:\n{tail}")
    expect(not failures, f"{len(failures)} of {CLOSE_STARTS} starts were not closed cleanly:\n"
           + "\n".join(failures))


# ---- Weston -------------------------------------------------------------------------------------


def showing_window(app):
    """The program's main window on the accessibility bus, and its states."""
    for index in range(app.childCount):
        window = app.getChildAtIndex(index)
        if window is not None and window.name == TITLE:
            return window, window.getState()
    return None


def weston_requests(request):
    """How many times programs made this request of a window's role ("get_toplevel" makes
    one, "destroy" ends it), from the compositor's protocol log."""
    pattern = re.compile(r"\[proto\].* rq xdg_(surface|toplevel)@\d+\." + request + r"\(")
    with open(os.environ["ORVALIS_E2E_WESTON_LOG"], errors="replace") as log:
        return sum(1 for line in log if pattern.search(line))


def weston_screenshot(name):
    """The compositor's whole output as <screenshots>/<name>.png, and a hash of its pixels below
    the shell's panel (whose clock moves); (None, None) when the screenshooter fails."""
    folder = os.environ.get("ORVALIS_E2E_SCREENSHOTS", "screenshots")
    os.makedirs(folder, exist_ok=True)
    before = set(os.listdir(folder))
    env = dict(os.environ, WAYLAND_DISPLAY=os.environ["ORVALIS_E2E_WAYLAND"])
    try:
        result = subprocess.run(["weston-screenshooter"], cwd=folder, timeout=EXIT, env=env,
                                capture_output=True, text=True)
        why = result.stderr.strip()
    except subprocess.TimeoutExpired:
        why = "weston-screenshooter did not answer"
    made = sorted(set(os.listdir(folder)) - before)
    if not made:
        print(f"# no Weston screenshot: {why}", flush=True)
        return None, None
    path = os.path.join(folder, f"{name}.png")
    os.replace(os.path.join(folder, made[-1]), path)
    pixels = subprocess.run(["convert", path, "-crop", "1280x960+0+64", "+repage", "-format",
                             "%#", "info:"], check=True, capture_output=True, text=True,
                            timeout=START).stdout.strip()
    return path, pixels


def wayland_environment(home):
    """The home's environment with the compositor as the only display."""
    env = home.environment()
    env["QT_QPA_PLATFORM"] = "wayland"
    env["WAYLAND_DISPLAY"] = os.environ["ORVALIS_E2E_WAYLAND"]
    env.pop("DISPLAY", None)
    return env


def start_on_weston(run, home, env):
    """(program, its accessible application, its window) once the window reached Weston."""
    home.write_profile(["http://site1.test/"], interval=1, metric="hours")
    program = run.start(home, env=env)
    app = application(program.pid, START)
    window, _ = wait_until(lambda: showing_window(app), START, "no window on Weston")
    wait_until(lambda: weston_requests("get_toplevel") >= 1, START,
               "the window never reached the compositor")
    return program, app, window


def expect_back_on_weston(app, mapped, away_pixels, what):
    """The window was mapped anew and is on the output again; returns it."""
    wait_until(lambda: weston_requests("get_toplevel") > mapped, EXIT,
               f"the window did not come back ({what})")
    wait_until(lambda: weston_screenshot("weston-window-restored")[1] != away_pixels, EXIT,
               f"the window is not on the output after its restore ({what})")
    return wait_until(lambda: showing_window(app), EXIT, f"no window after the restore ({what})")[0]


def end_on_weston(program):
    # No close box reaches a Wayland window from here; the session's SIGTERM ends it, through the
    # program's own close.
    program.process.terminate()
    code = program.wait_exit(EXIT)
    expect(code == 0, f"the program exited with {code} on SIGTERM")


def wayland_without_tray(run):
    home = run.home("wayland")
    env = wayland_environment(home)
    program, app, window = start_on_weston(run, home, env)
    wait_until(lambda: weston_screenshot("weston-window-shown")[1], START,
               "no screenshot of the shown window")
    for round_number in range(3):
        minimised = weston_requests("set_minimized")
        mapped = weston_requests("get_toplevel")
        withdrawn = weston_requests("destroy")
        _, shown_pixels = weston_screenshot("weston-window-shown")
        press(button(window, "Hide to Tray"))
        # No tray item on this desktop: never hidden, only minimised to the dock.
        wait_until(lambda: weston_requests("set_minimized") > minimised, EXIT,
                   f"Hide to Tray did not minimise the window (round {round_number})")
        _, away_pixels = weston_screenshot("weston-minimised")
        expect(away_pixels != shown_pixels,
               f"the window is still on the output after Hide to Tray (round {round_number})")
        expect(weston_requests("destroy") == withdrawn,
               f"the window was hidden with no tray to come back from (round {round_number})")
        expect(program.running(), "the program ended")
        again_env = dict(env, XDG_ACTIVATION_TOKEN=f"e2e-token-{round_number}")
        code = run.start(home, env=again_env).wait_exit(START)
        expect(code == 0, f"the second start exited with {code}")
        # Weston has no activation protocol: the window is mapped anew, which brings it up.
        window = expect_back_on_weston(app, mapped, away_pixels,
                                       f"second start, round {round_number}")
    end_on_weston(program)


def wayland_with_tray(run):
    # A D-Bus tray on a Wayland desktop: the window really hides, and a click on the item or a
    # second start maps it anew.
    host = BusService("status_notifier_host.py", run.home("wayland-sni").root)
    try:
        home = run.home("wayland-tray")
        env = wayland_environment(home)
        program, app, window = start_on_weston(run, home, env)
        for round_number in range(4):
            mapped = weston_requests("get_toplevel")
            withdrawn = weston_requests("destroy")
            # Each hiding registers a new item; those of earlier rounds are gone.
            registered = len(host.lines())
            press(button(window, "Hide to Tray"))
            wait_until(lambda: weston_requests("destroy") > withdrawn, EXIT,
                       f"Hide to Tray did not take the window away (round {round_number})")
            item = wait_until(lambda: host.lines()[registered:], EXIT,
                              f"no item registered with the D-Bus tray (round {round_number})")[-1]
            _, away_pixels = weston_screenshot("weston-in-the-tray")
            if round_number % 2 == 0:
                subprocess.run(["gdbus", "call", "--session", "--dest", item, "--object-path",
                                "/StatusNotifierItem", "--method",
                                "org.kde.StatusNotifierItem.Activate", "0", "0"],
                               check=True, timeout=EXIT, stdout=subprocess.DEVNULL)
            else:
                code = run.start(home, env=env).wait_exit(START)
                expect(code == 0, f"the second start exited with {code}")
            window = expect_back_on_weston(app, mapped, away_pixels,
                                           f"out of the tray, round {round_number}")
        end_on_weston(program)
    finally:
        host.stop()


SCENARIOS = {
    "xfce": [
        (60, "hide and restore, 20 rounds by each road, in a real window manager and panel",
         hide_and_restore),
        (61, "one close request in the first pass, by alt+F4, the close button, a taskbar's "
         "close or WM_DELETE_WINDOW", one_close_in_the_first_pass),
    ],
    "weston": [
        (70, "Wayland without a tray: minimised, brought back by a second start",
         wayland_without_tray),
        (71, "Wayland with a D-Bus tray: hidden, brought back by the item and a second start",
         wayland_with_tray),
    ],
}


def main():
    desktop, program_path = sys.argv[1], sys.argv[2]
    chosen = {int(n) for n in sys.argv[3:]}
    selected = [entry for entry in SCENARIOS[desktop] if not chosen or entry[0] in chosen]
    return run_scenarios(program_path, Session(), selected)


if __name__ == "__main__":
    sys.exit(main())
