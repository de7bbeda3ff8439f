#!/usr/bin/env bash
# A page in the real host drives its window through web.window and web.app under a window manager (openbox on
# Xvfb): caption, bounds, state, border, corner preference, the command line, and full screen in and out. The
# page checks every answer itself and writes results.json beside the program; while it holds full screen and
# after it has left it, this script reads the window's place from the X server and checks it independently.
set -euo pipefail
build=$(cd "$1" && pwd); source=$(cd "$2" && pwd)
work=$(mktemp -d); trap 'kill $(jobs -p) 2>/dev/null || true; [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp
mkdir -p "$work/tmp" "$work/bin"
fail() { echo "FAIL: $*" >&2; exit 1; }

cp -r "$source/tests/fixtures/window/app" "$work/app"
"$build/lanternfold-pack" init "$work/app" -o "$work/window.web" >/dev/null
python3 - "$work/window.web" <<'PY'
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8-sig"))
p = d["project"]
p["window"].update({"title": "Window Commands Start", "width": "500", "height": "300", "resizable": "True"})
p["advanced"].update({"saveUserWinPos": "False", "minToTrayOnClose": "false"})
p["requireInternet"] = False
json.dump(d, open(sys.argv[1], "w", encoding="utf-8"), indent=2)
PY
"$build/lanternfold-pack" build "$work/window.web" -o "$work/bin/window" --host "$build/lanternfold" >/dev/null

cat >"$work/run.sh" <<SH
set -u
openbox >/dev/null 2>&1 & wm=\$!
for _ in \$(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
# The outer rectangle (client area plus the frame's extents) as the X server has it: "left top width height".
outer() {
  local info x y w h l r t b
  info=\$(xwininfo -id "\$1")
  x=\$(sed -n 's/.*Absolute upper-left X: *//p' <<<"\$info"); y=\$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"\$info")
  w=\$(sed -n 's/.*Width: *//p' <<<"\$info"); h=\$(sed -n 's/.*Height: *//p' <<<"\$info")
  read -r l r t b < <(xprop -id "\$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ',' ; echo)
  l=\${l:-0}; r=\${r:-0}; t=\${t:-0}; b=\${b:-0}
  echo "\$((x - l)) \$((y - t)) \$((w + l + r)) \$((h + t + b))"
}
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
  outer "\$w" >"\$2"
}
"$work/bin/window" & app=\$!
capture 'Probe Full Screen' "$work/full.txt"
capture 'Probe Restored' "$work/restored.txt"
for _ in \$(seq 1 600); do kill -0 \$app 2>/dev/null || break; sleep 0.1; done
if kill -0 \$app 2>/dev/null; then
  import -window root "$build/window-commands.png" 2>/dev/null || true
  kill \$app; echo "the program did not close itself" >"$work/timeout"
fi
wait \$app 2>/dev/null
kill \$wm 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1
[ -s "$work/bin/results.json" ] || fail "the page wrote no results"
python3 - "$work/bin/results.json" <<'PY'
import json, sys
raw = open(sys.argv[1], "rb").read()
results = json.loads(raw[3:].decode("utf-8") if raw.startswith(b"\xef\xbb\xbf") else raw.decode("utf-8"))
for f in results["failed"]:
    print("FAIL:", f["name"], "- got", json.dumps(f.get("actual")), "expected", json.dumps(f.get("expected")))
print("page checks passed:", results["passed"])
sys.exit(1 if results["failed"] or results["passed"] < 59 else 0)
PY
[ ! -e "$work/timeout" ] || fail "$(cat "$work/timeout")"
[ -s "$work/full.txt" ] && [ -s "$work/restored.txt" ] || fail "the window was not seen in full screen and after it"
echo "X server: full screen $(cat "$work/full.txt"); restored $(cat "$work/restored.txt")"
# Openbox reserves no panel, so full screen covers the 1280 x 800 screen; leaving it restores the page's bounds.
[ "$(cat "$work/full.txt")" = "0 0 1280 800" ] || fail "full screen does not cover the screen"
[ "$(cat "$work/restored.txt")" = "100 80 640 500" ] || fail "the placement before full screen was not restored"
echo "window commands e2e: ok"
