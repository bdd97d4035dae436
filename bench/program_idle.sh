#!/usr/bin/env bash
# What the running program costs while it idles, shown and in the tray: CPU share and context
# switches per second of all its threads, measured on the real program under the end-to-end
# harness (Xvfb, trayer). ORVALIS_IDLE_SECONDS sets each stretch (default 60).
# usage: bench/program_idle.sh [PROGRAM]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=${1:-$here/../build/orvalis-pro}
exec "$here/../tests/e2e/run.sh" "$program" 90
