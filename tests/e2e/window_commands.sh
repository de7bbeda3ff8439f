#!/usr/bin/env bash
# A page in the real host drives its window through web.window and web.app under a window manager (openbox on
# Xvfb): caption, bounds, state, border, corner preference, the command line, and full screen in and out. The
# page checks every answer itself and writes results.json beside the program; while it holds full screen and
# after it has left it, this script reads the window's place from the X server and checks it independently.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
mkdir -p "$work/bin"

fixture_app window "$work/app"
pack_init "$work/app" "$work/window.web"
edit_settings "$work/window.web" <<'PY'
p["window"].update({"title": "Window Commands Start", "width": "500", "height": "300", "resizable": "True"})
p["advanced"].update({"saveUserWinPos": "False", "minToTrayOnClose": "false"})
p["requireInternet"] = False
PY
build_app "$work/window.web" "$work/bin/window"

cat >"$work/run.sh" <<SH
set -u
. "$e2e_lib/common.sh"
start_wm
# Waits for the visible window with the caption Title, then writes its outer rectangle to File.
capture() {
  local w=""
  for _ in \$(seq 1 300); do
    w=\$(xdotool search --onlyvisible --name "^\$1\\\$" 2>/dev/null | head -n1) && [ -n "\$w" ] && break
    kill -0 \$app 2>/dev/null || return 0
    sleep 0.1
  done
  [ -n "\$w" ] || return 0
  sleep 0.5
  outer_rect "\$w" >"\$2"
}
"$work/bin/window" & app=\$!
capture 'Probe Full Screen' "$work/full.txt"
capture 'Probe Restored' "$work/restored.txt"
await_exit \$app 600 "$build/window-commands.png"
kill \$wm 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1
[ -s "$work/bin/results.json" ] || fail "the page wrote no results"
page_results "$work/bin/results.json" 59
[ ! -e "$work/timeout" ] || fail "$(cat "$work/timeout")"
[ -s "$work/full.txt" ] && [ -s "$work/restored.txt" ] || fail "the window was not seen in full screen and after it"
echo "X server: full screen $(cat "$work/full.txt"); restored $(cat "$work/restored.txt")"
# Openbox reserves no panel, so full screen covers the 1280 x 800 screen; leaving it restores the page's bounds.
[ "$(cat "$work/full.txt")" = "0 0 1280 800" ] || fail "full screen does not cover the screen"
[ "$(cat "$work/restored.txt")" = "100 80 640 500" ] || fail "the placement before full screen was not restored"
echo "window commands e2e: ok"
