#!/usr/bin/env bash
# The host executable's start-up from outside: a damaged settings resource fails with the message and a
# non-zero exit; "/CLOSE" ends without a window; with "oneInstance" "True" a second start without arguments
# raises the first instance and ends, while a start with arguments runs beside it.
set -euo pipefail
build=$1; source=$2
work=$(mktemp -d); trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data TMPDIR=$work/tmp
mkdir -p "$work/tmp"
fail() { echo "FAIL: $*" >&2; exit 1; }

settings() { # oneInstance
  cat >"$work/settings.json" <<JSON
{"fileVersion":"2.0","project":{"appTitle":"E2E","guid":"{E2E-$$}","homePage":"index.html",
 "window":{"title":"E2E window"},"compiler":{"oneInstance":"$1"},"requireInternet":false}}
JSON
}

# 1. Damaged settings: the message, exit code non-zero, no window (no display needed for that).
settings "False"
printf 'not enciphered at all' >"$work/garbage"
"$build/tests/lanternfold_stamp" "$build/lanternfold" "$work/damaged" "$work/garbage" --raw
set +e; env -u DISPLAY -u WAYLAND_DISPLAY "$work/damaged" 2>"$work/damaged.err"; rc=$?; set -e
[ "$rc" -ne 0 ] || fail "damaged settings exited 0"
grep -q "Failed to Load Resource Settings!" "$work/damaged.err" || fail "no settings message: $(cat "$work/damaged.err")"

# 2. "/CLOSE" ends at once without a window: it never needs a display.
"$build/tests/lanternfold_stamp" "$build/lanternfold" "$work/app" "$work/settings.json"
env -u DISPLAY -u WAYLAND_DISPLAY timeout 10 "$work/app" /CLOSE || fail "/CLOSE did not end cleanly"

# 3. Single instance, in a display.
settings "True"
"$build/tests/lanternfold_stamp" "$build/lanternfold" "$work/one" "$work/settings.json"
cat >"$work/single.sh" <<SH
set -euo pipefail
LANTERNFOLD_TRACE="$work/first.trace" "$work/one" & first=\$!
for _ in \$(seq 1 100); do grep -q '^param0=' "$work/first.trace" 2>/dev/null && break; sleep 0.1; done
grep -q '^param0=$work/one' "$work/first.trace" || { echo "first instance did not start"; exit 1; }
sleep 0.5
# A second start without arguments raises the first and ends with code 0.
timeout 15 "$work/one" || { echo "second instance did not end cleanly"; exit 1; }
kill -0 \$first || { echo "first instance died"; exit 1; }
# A start with arguments runs beside the first.
LANTERNFOLD_TRACE="$work/third.trace" "$work/one" --some-argument & third=\$!
for _ in \$(seq 1 100); do grep -q '^param0=' "$work/third.trace" 2>/dev/null && break; sleep 0.1; done
kill -0 \$third || { echo "start with arguments did not keep running"; exit 1; }
grep -q '^param0=' "$work/third.trace" || { echo "start with arguments did not open its window"; exit 1; }
kill \$third \$first
wait \$third \$first 2>/dev/null || true
SH
bash "$source/scripts/with-display.sh" bash "$work/single.sh" || fail "single-instance rule"
echo "startup e2e: ok"
