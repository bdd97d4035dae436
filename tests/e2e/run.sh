#!/usr/bin/env bash
# Runs the real program end to end: a private network namespace whose /etc/hosts points the
# monitored hosts and the two reference sites at local web servers, a virtual display with a tray
# host, and an accessibility bus through which the scenarios read and drive the window.
#
# usage: run.sh [--desktop=xfce|--desktop=weston] PROGRAM [SCENARIO NUMBER...]
# With --desktop the run takes place in a desktop nobody here wrote instead: xfce runs a window
# manager (xfwm4), a panel with its status tray (xfce4-panel) and the notification service
# (xfce4-notifyd) on the virtual display; weston runs a headless Wayland compositor.
# Screenshots go to the program's folder, under screenshots/ (ORVALIS_E2E_SCREENSHOTS overrides).
#        run.sh [--desktop=...] --preflight   (says whether a run would go ahead here, and if
#        not, why)
# Exit code: 0 all passed, 1 a scenario failed, 77 skipped (a tool missing, or no namespaces here).
# With CI=true a run that cannot go ahead fails instead of skipping: CI must never pass by skipping.
set -euo pipefail
export PYTHONDONTWRITEBYTECODE=1

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
python=/usr/bin/python3
skip_code=77

skip() {
    if [[ "${CI:-}" == true ]]; then
        echo "FAIL: the end-to-end run cannot go ahead under CI: $*" >&2
        exit 1
    fi
    echo "skipped: $*" >&2
    exit "$skip_code"
}

desktop_tools=()
case "${1:-}" in
    --desktop=xfce) desktop_tools=(xfwm4 xfce4-panel) ;;
    --desktop=weston) desktop_tools=(weston weston-screenshooter) ;;
    --desktop=*) echo "unknown desktop: $1" >&2; exit 2 ;;
esac
if [[ ${#desktop_tools[@]} -gt 0 ]]; then
    export ORVALIS_E2E_DESKTOP=${1#--desktop=}
    shift
fi

# The run's own network and mounts; an ordinary user gets root rights of its own in a user
# namespace for them.
namespace=(--net --mount --propagation private)
if [[ $(id -u) -ne 0 ]]; then
    namespace=(--user --map-root-user "${namespace[@]}")
fi

# Everything the run needs before it can start; skips with the reason for the first thing missing.
preflight() {
    for tool in unshare ip mount Xvfb trayer xdotool import dbus-run-session \
        /usr/libexec/at-spi-bus-launcher gnome-keyring-daemon secret-tool "$python" \
        "${desktop_tools[@]}"; do
        command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh)"
    done
    "$python" -c 'import pyatspi, Xlib' 2>/dev/null || skip "python3-pyatspi or python3-xlib missing"
    [[ -f /etc/hosts ]] || skip "/etc/hosts is missing: the run mounts its own host names over it"
    local refused
    refused=$(unshare "${namespace[@]}" true 2>&1) ||
        skip "unshare ${namespace[*]} is not permitted here: $refused"
}

if [[ "${1:-}" == --preflight ]]; then
    preflight
    echo "the end-to-end run can go ahead here"
    exit 0
fi

if [[ "${ORVALIS_E2E_INNER:-}" != 1 ]]; then
    [[ $# -ge 1 ]] || { echo "usage: $0 PROGRAM [SCENARIO...]" >&2; exit 2; }
    program=$(realpath "$1")
    shift
    [[ -x "$program" ]] || { echo "not an executable: $program" >&2; exit 2; }
    preflight
    export ORVALIS_E2E_INNER=1
    export ORVALIS_E2E_SCREENSHOTS="${ORVALIS_E2E_SCREENSHOTS:-$(dirname "$program")/screenshots}"
    exec unshare "${namespace[@]}" "$0" "$program" "$@"
fi

# From here on: inside the namespace.
program=$1
shift

work=$(mktemp -d /tmp/orvalis-e2e.XXXXXX)
pids=()
# Every process this run started, children first.
descendants() {
    local child
    for child in $(ps -o pid= --ppid "$1"); do
        descendants "$child"
        echo "$child"
    done
}
cleanup() {
    local pid
    pids=($(for pid in "${pids[@]}"; do descendants "$pid"; echo "$pid"; done))
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do
        # bounded: a process that ignores TERM gets KILL after two seconds
        for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    umount /etc/hosts 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Polls until a command succeeds; gives up after the given number of seconds.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        if ((SECONDS >= deadline)); then
            echo "FAIL setup: $what did not happen within ${seconds}s" >&2
            exit 1
        fi
        sleep 0.05
    done
}

ip link set lo up

# Nothing may leave the machine, nor go through a proxy.
unset http_proxy https_proxy ftp_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY \
    ALL_PROXY NO_PROXY

cat >"$work/hosts" <<'EOF'
127.0.0.1       localhost
127.0.1.1       site1.test
127.0.1.2       site2.test
127.0.1.3       missing.test
127.0.1.4       dead.test
127.0.1.5       silent.test
127.0.1.6       flaky.test
127.0.0.1       mail.test
127.0.2.1       www.wikipedia.org
127.0.2.2       www.debian.org
EOF
mount --bind "$work/hosts" /etc/hosts

"$python" "$here/local_servers.py" --ready "$work/servers.ready" \
    --silent-log "$work/silent.log" \
    127.0.1.1=page 127.0.1.2=page 127.0.1.3=missing 127.0.1.5=silent \
    127.0.2.1=page 127.0.2.2=page &
pids+=($!)
wait_for 10 "the local web servers" test -s "$work/servers.ready"

# Xvfb picks a free display itself and writes its number to the given descriptor.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for 10 "Xvfb" test -s "$work/display"
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"

desktop=${ORVALIS_E2E_DESKTOP:-}
if [[ -z "$desktop" ]]; then
    trayer --edge bottom --align right --widthtype pixel --width 200 --height 24 \
        >"$work/trayer.log" 2>&1 &
    pids+=($!)
fi

# A browser stand-in that records what it was asked to open; ORVALIS_E2E_OPEN_EXIT makes it
# refuse with that exit code.
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<'EOF'
#!/bin/sh
printf '%s\n' "$*" >>"${ORVALIS_E2E_OPENED:-/dev/null}"
exit "${ORVALIS_E2E_OPEN_EXIT:-0}"
EOF
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

export ORVALIS_E2E_WORK="$work"
export ORVALIS_E2E_SILENT_LOG="$work/silent.log"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_CURRENT_DESKTOP SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"

scenarios=("$here/scenarios.py")
if [[ -n "$desktop" ]]; then
    scenarios=("$here/desktop_scenarios.py" "$desktop")
fi
if [[ "$desktop" == xfce ]]; then
    # The panel's own configuration: one panel at the bottom holding the status tray, so its
    # first start asks nothing.
    panel_config="$work/desktop-config/xfce4/xfconf/xfce-perchannel-xml"
    mkdir -p "$panel_config"
    cp "$here/xfce4-panel.xml" "$panel_config/"
    # The whole session's, so that the settings service the panel starts on the bus reads this
    # configuration and writes nowhere else.
    export HOME="$work/desktop-home" XDG_CONFIG_HOME="$work/desktop-config"
    export XDG_CACHE_HOME="$work/desktop-home/cache" XDG_DATA_HOME="$work/desktop-home/data"
    mkdir -p "$HOME"
fi
if [[ "$desktop" == weston ]]; then
    # Its protocol log shows what the program asks of the compositor; --debug lets the
    # screenshooter in.
    # No animations: a screenshot shows what is on the output, not a window fading away.
    printf '[shell]\nanimation=none\nclose-animation=none\nstartup-animation=none\n' \
        >"$work/weston.ini"
    weston --backend=headless-backend.so --use-pixman --width=1280 --height=1024 \
        --config="$work/weston.ini" --socket=orvalis-e2e --idle-time=0 --debug \
        --logger-scopes=log,proto --log="$work/weston.log" >"$work/weston.out" 2>&1 &
    pids+=($!)
    wait_for 20 "Weston" test -S "$XDG_RUNTIME_DIR/orvalis-e2e"
    # A path, so that programs with a runtime folder of their own still find the compositor.
    export ORVALIS_E2E_WAYLAND="$XDG_RUNTIME_DIR/orvalis-e2e" ORVALIS_E2E_WESTON_LOG="$work/weston.log"
fi

# The accessibility bus must answer before any program starts, or Qt would never join it.
dbus-run-session -- bash -c '
    python=$1 here=$2
    shift 2
    exec 2>&3 3>&-
    /usr/libexec/at-spi-bus-launcher --launch-immediately >>"$ORVALIS_E2E_WORK/dbus.log" 2>&1 &
    launcher=$!
    trap "kill $launcher 2>/dev/null" EXIT
    deadline=$((SECONDS + 10))
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q true; do
        ((SECONDS < deadline)) || { echo "FAIL setup: no accessibility bus" >&2; exit 1; }
        sleep 0.05
    done
    # The session'"'"'s keyring, unlocked as a login unlocks it, so no prompt ever waits for a
    # person; the first request makes it claim the Secret Service.
    mkdir -p "$ORVALIS_E2E_WORK/keyring"
    printf %s unlock-me | HOME="$ORVALIS_E2E_WORK/keyring" \
        gnome-keyring-daemon --unlock --components=secrets >/dev/null ||
        { echo "FAIL setup: no keyring" >&2; exit 1; }
    secret-tool search --all server none >/dev/null 2>&1 || true
    if [[ "${ORVALIS_E2E_DESKTOP:-}" == xfce ]]; then
        xfwm4 --compositor=off >>"$ORVALIS_E2E_WORK/xfwm4.log" 2>&1 &
        xfce4-panel >>"$ORVALIS_E2E_WORK/panel.log" 2>&1 &
        /usr/lib/*/xfce4/notifyd/xfce4-notifyd >>"$ORVALIS_E2E_WORK/notifyd.log" 2>&1 &
        deadline=$((SECONDS + 30))
        until "$python" -c "
from Xlib import X, display
d = display.Display()
tray = d.get_selection_owner(d.intern_atom(\"_NET_SYSTEM_TRAY_S0\"))
wm = d.screen().root.get_full_property(d.intern_atom(\"_NET_SUPPORTING_WM_CHECK\"), X.AnyPropertyType)
raise SystemExit(0 if tray not in (0, X.NONE) and wm else 1)" 2>/dev/null &&
            (for name in org.kde.StatusNotifierWatcher org.freedesktop.Notifications; do
                dbus-send --session --print-reply --dest=org.freedesktop.DBus \
                    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:$name |
                    grep -q true || exit 1
            done); do
            ((SECONDS < deadline)) || { echo "FAIL setup: the desktop did not come up" >&2; exit 1; }
            sleep 0.1
        done
    fi
    "$python" "$@"
' bash "$python" "$here" "${scenarios[@]}" "$program" "$@" 3>&2 2>"$work/dbus.log" &
pids+=($!)
# Waiting in the background keeps the INT and TERM traps working while the scenarios run.
status=0
wait "${pids[-1]}" || status=$?
exit "$status"
