#!/usr/bin/env bash
# Installs the Debian packages that building and running the program need; with --tests also what
# the tests need. Quick when all are there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ca-certificates git dpkg-dev file
    qt6-base-dev qtkeychain-qt6-dev libxcb1-dev libcurl4-openssl-dev libssl-dev
    qt6-wayland libsqlite3-dev
)
test_packages=(
    man-db libgtest-dev libgmock-dev libbenchmark-dev clang-format
    python3 python3-aiosmtpd python3-dbus python3-gi
    xvfb xauth trayer xdotool imagemagick dbus at-spi2-core python3-pyatspi python3-xlib iproute2
    gnome-keyring libsecret-tools desktop-file-utils appstream libglib2.0-bin chromium
    fonts-dejavu-core nginx-light postfix dovecot-core prometheus urlwatch
    weston xfwm4 xfce4-panel xfce4-notifyd xfconf gdb x11-utils
)
# Servers the tests start on their own ports; the system services these packages set up stay off.
test_services=(nginx postfix dovecot prometheus)

if [[ "${1:-}" == --tests ]]; then
    packages+=("${test_packages[@]}")
fi

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq

# No service may start while the packages install: on a machine without a service manager the
# packages would start nginx on port 80 and postfix on port 25 straight away.
policy=/usr/sbin/policy-rc.d
if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    trap '$sudo rm -f "$policy"' EXIT
fi
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

if command -v systemctl >/dev/null && [[ -d /run/systemd/system ]]; then
    for service in "${test_services[@]}"; do
        if systemctl is-enabled --quiet "$service" 2>/dev/null; then
            $sudo systemctl disable --now "$service" || true
        fi
    done
fi
