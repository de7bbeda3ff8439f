#!/usr/bin/env bash
# Page menus in the real host: a page builds a menu bar whose items carry a packaged image (a red square drawn at
# 48 x 48; items whose image is missing or no picture show none), checks the answers of the menu calls itself
# and writes ready.txt beside the program. The test then finds the images on the screen, checks they are shown
# at 24 x 24, and chooses two items with the mouse
# (xdotool): "Go" on the bar itself, then "Open" in the "File" submenu. The page appends every choice it hears of
# to clicks.txt, and the choice of "Open" (id 2) closes the program.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
mkdir -p "$work/bin"

fixture_app menus "$work/app"
pack_init "$work/app" "$work/menus.web"
edit_settings "$work/menus.web" <<'PY'
p["window"]["title"] = "Menu Check"
PY
build_app "$work/menus.web" "$work/bin/menus"

# The red squares in a screenshot (PPM): "x y width height" of each, in the screenshot's coordinates.
cat >"$work/squares.py" <<'PY'
import sys
from ppm import read_ppm
width, height, pixels = read_ppm(sys.argv[1])
red = set()
for y in range(height):
    row = pixels[y * width * 3:(y + 1) * width * 3]
    for x in range(width):
        r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
        if r > 200 and g < 60 and b < 60: red.add((x, y))
while red:
    stack = [red.pop()]; xs, ys = [], []
    while stack:
        x, y = stack.pop(); xs.append(x); ys.append(y)
        for n in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
            if n in red: red.remove(n); stack.append(n)
    if len(xs) >= 16:
        print(min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
PY

cat >"$work/run.sh" <<SH
set -u
. "$e2e_lib/common.sh"
"$work/bin/menus" & app=\$!
for _ in \$(seq 1 600); do [ -e "$work/bin/ready.txt" ] && break; kill -0 \$app 2>/dev/null || break; sleep 0.1; done
wid=\$(xdotool search --onlyvisible --name '^Menu Check\$' | head -n1)
if [ -n "\$wid" ]; then
  sleep 1
  # "Go" on the bar: its image is the only red square in the window.
  import -window "\$wid" -depth 8 "ppm:$work/window.ppm"
  python3 "$work/squares.py" "$work/window.ppm" >"$work/window-squares.txt"
  read -r gx gy gw gh <"$work/window-squares.txt" || true
  if [ -n "\${gx:-}" ]; then
    xdotool mousemove --window "\$wid" \$((gx + gw / 2)) \$((gy + gh / 2)) click 1
    for _ in \$(seq 1 50); do grep -q 10 "$work/bin/clicks.txt" 2>/dev/null && break; sleep 0.1; done
    # "File" is the first item of the bar, on the same row; its submenu opens with "Open" and its image.
    xdotool mousemove --window "\$wid" 12 \$((gy + gh / 2)) click 1
    sleep 1
    eval "\$(xdotool getwindowgeometry --shell "\$wid")"
    import -window root -depth 8 "ppm:$work/screen.ppm"
    python3 "$work/squares.py" "$work/screen.ppm" >"$work/screen-squares.txt"
    # The submenu's square is the one that is not on the bar.
    while read -r sx sy sw sh; do
      if [ \$sy -gt \$((Y + gy + gh)) ]; then
        xdotool mousemove \$((sx + sw / 2)) \$((sy + sh / 2)) click 1
        break
      fi
    done <"$work/screen-squares.txt"
  fi
fi
await_exit \$app 100 "$build/script-menus.png"
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >"$work/run.log" 2>&1

[ -s "$work/bin/results.json" ] || fail "the page wrote no results"
status=0
page_results "$work/bin/results.json" 10 || status=1
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
errors = []
def squares(name):
    try: return [tuple(map(int, l.split())) for l in open(work + "/" + name) if l.strip()]
    except FileNotFoundError: return []
bar = squares("window-squares.txt")
if len(bar) != 1: errors.append("expected one image on the menu bar, found %r" % bar)
elif bar[0][2:] != (24, 24): errors.append("the menu bar's image is %dx%d, not 24x24" % bar[0][2:])
screen = squares("screen-squares.txt")
if len(screen) != 2 or any(s[2:] != (24, 24) for s in screen):
    errors.append("expected the bar's and the submenu's image on the screen at 24x24, found %r" % screen)
try: clicks = [int(c) for c in open(work + "/bin/clicks.txt", encoding="utf-8-sig").read().split(",")]
except FileNotFoundError: clicks = []
# Opening "File" may itself count as a choice of the submenu's parent (id 1); nothing else may appear.
chosen = [c for c in clicks if c != 1]
if chosen != [10, 2]: errors.append("the page heard of the choices %r, expected 10 then 2" % clicks)
for e in errors: print("FAIL:", e)
sys.exit(1 if errors else 0)
PY
[ ! -e "$work/timeout" ] || fail "$(cat "$work/timeout")"
[ $status -eq 0 ] || exit 1
echo "script menus e2e: ok"
