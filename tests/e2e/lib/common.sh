# Scaffolding shared by the end-to-end scripts in tests/e2e (sourced; it is no test of its own). A script
# sources it after "set -euo pipefail" and calls e2e_begin with its two arguments; the script it runs under a
# display (run.sh) may source it again for the window manager and window helpers.
e2e_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# e2e_begin BUILD_DIR SOURCE_DIR: $build and $source as absolute paths, a work folder $work that is removed on
# exit (kept when KEEP_WORK is set) after the script's background jobs are ended, and the desktop's data and
# configuration folders and TMPDIR inside it, so a run never touches the user's own. All three names are
# exported for the script the display runs, and the scripts' Python finds the screenshot reader (ppm.py) here.
e2e_begin() {
  build=$(cd "$1" && pwd)
  source=$(cd "$2" && pwd)
  work=$(mktemp -d)
  trap 'kill $(jobs -p) 2>/dev/null || true; [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
  export build source work
  export PYTHONPATH=$e2e_lib${PYTHONPATH:+:$PYTHONPATH}
  export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp
  mkdir -p "$work/tmp"
}

fail() { echo "FAIL: $*" >&2; exit 1; }

# fixture_app NAME DEST: a copy of tests/fixtures/NAME/app at DEST. A page that loads the shared page checks
# (page-checks.js) gets its copy beside it.
fixture_app() {
  cp -r "$source/tests/fixtures/$1/app" "$2"
  if grep -q 'src="page-checks.js"' "$2/index.html" 2>/dev/null; then
    cp "$source/tests/fixtures/lib/page-checks.js" "$2/page-checks.js"
  fi
}

# pack_init APP_DIR WORKSPACE: a new workspace (settings) for the app folder.
pack_init() { "$build/lanternfold-pack" init "$1" -o "$2" >/dev/null; }

# edit_settings WORKSPACE [VALUE...]: runs the Python statements on standard input against the workspace's
# settings and saves them: d is the whole document, p its "project" and args the VALUEs.
edit_settings() {
  local code
  code=$(cat)
  python3 - "$code" "$@" <<'PY'
import json, sys
code, path, args = sys.argv[1], sys.argv[2], sys.argv[3:]
d = json.load(open(path, encoding="utf-8-sig"))
p = d["project"]
exec(compile(code, "settings", "exec"), {"d": d, "p": p, "args": args})
json.dump(d, open(path, "w", encoding="utf-8"), indent=2)
PY
}

# build_app WORKSPACE PROGRAM: the workspace packed into a copy of the built host.
build_app() { "$build/lanternfold-pack" build "$1" -o "$2" --host "$build/lanternfold" >/dev/null; }

# page_results RESULTS_JSON LEAST: the outcome a page wrote, { passed, failed: [{ name, actual, expected }] }, with
# or without a byte-order mark in front; prints each failed check and the number passed, and fails when any check
# failed or fewer than LEAST passed (a page that stopped early).
page_results() {
  python3 - "$1" "$2" <<'PY'
import json, sys
results = json.loads(open(sys.argv[1], "rb").read().decode("utf-8-sig"))
for f in results["failed"]:
    print("FAIL:", f["name"], "- got", json.dumps(f.get("actual")), "expected", json.dumps(f.get("expected")))
print("page checks passed:", results["passed"])
sys.exit(1 if results["failed"] or results["passed"] < int(sys.argv[2]) else 0)
PY
}

# has_bom FILE: whether FILE starts with the UTF-8 byte-order mark.
has_bom() { [ "$(head -c 3 "$1" | od -An -tx1 | tr -d ' \n')" = efbbbf ]; }

# run_until_closed PROGRAM TENTHS [SCREENSHOT]: runs PROGRAM under a display of its own until it closes itself;
# see await_exit for a program that does not.
run_until_closed() {
  cat >"$work/run-until-closed.sh" <<SH
set -u
. "$e2e_lib/common.sh"
"$1" & app=\$!
await_exit \$app $2 "${3:-}"
exit 0
SH
  bash "$source/scripts/with-display.sh" bash "$work/run-until-closed.sh" >/dev/null 2>&1
}

# --- for the script run under the display

# start_wm: openbox in the background ($wm), waited for until it has taken the screen.
start_wm() {
  openbox >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
}

# client_rect WINDOW: the window's client area as the X server has it: "left top width height" (absolute).
client_rect() {
  local info x y w h
  info=$(xwininfo -id "$1")
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info"); y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/.*Width: *//p' <<<"$info"); h=$(sed -n 's/.*Height: *//p' <<<"$info")
  echo "$x $y $w $h"
}

# frame_extents WINDOW: the window manager's frame around it, "left right top bottom" (0 0 0 0 without one).
frame_extents() {
  local l r t b
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ',' ; echo)
  echo "${l:-0} ${r:-0} ${t:-0} ${b:-0}"
}

# outer_rect WINDOW: the outer rectangle (client area plus the frame's extents), "left top width height".
outer_rect() {
  local x y w h l r t b
  read -r x y w h < <(client_rect "$1")
  read -r l r t b < <(frame_extents "$1")
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}

# await_exit PID TENTHS [SCREENSHOT]: waits up to TENTHS tenths of a second for the program to end by itself.
# If it does not, the screen goes to SCREENSHOT (when given), the program is ended and "$work/timeout" says so.
await_exit() {
  for _ in $(seq 1 "$2"); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$1" 2>/dev/null; then
    [ -z "${3:-}" ] || import -window root "$3" 2>/dev/null || true
    kill "$1"; echo "the program did not close itself" >"$work/timeout"
  fi
  wait "$1" 2>/dev/null || true
}
