#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need; quick when all are there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ca-certificates git dpkg-dev file man-db
    qt6-base-dev qtkeychain-qt6-dev libxcb1-dev libcurl4-openssl-dev libssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    python3 python3-aiosmtpd python3-dbus python3-gi clang-format nginx-light
    xvfb xauth trayer xdotool imagemagick dbus at-spi2-core python3-pyatspi python3-xlib iproute2
    gnome-keyring libsecret-tools postfix dovecot-core
    desktop-file-utils appstream libglib2.0-bin chromium fonts-dejavu-core
    prometheus
)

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
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The tests start nginx themselves, on loopback ports of their own; the service the package sets
# up would hold port 80, which the tests' local servers need.
if command -v systemctl >/dev/null && systemctl is-enabled --quiet nginx 2>/dev/null; then
    $sudo systemctl disable --now nginx
fi
