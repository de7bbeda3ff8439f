#!/usr/bin/env bash
# Runs a command with a display: the current one when there is one, else a private Xvfb server (display
# number chosen by Xvfb itself, so parallel runs never collide) that is stopped afterwards.
# Usage: scripts/with-display.sh COMMAND [ARGS...]
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 number <"$fifo" || { echo "with-display: Xvfb did not start" >&2; kill $xvfb_pid 2>/dev/null; exit 1; }
rm -f "$fifo"
trap 'kill $xvfb_pid 2>/dev/null || true; wait $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY=":$number"
export NO_AT_BRIDGE=1
# A private session bus, so desktop services (notifications, accessibility) have one to talk to.
if command -v dbus-run-session >/dev/null; then
  dbus-run-session -- "$@"
else
  "$@"
fi
