#!/usr/bin/env bash
# The About window in the real host under openbox on Xvfb. The page calls web.app.showAbout; this script finds the
# window by its caption (appTitle + " " + version) with xdotool, checks its client size (472 x 240), takes a
# screenshot and checks the brand picture's colour at its place (64 x 64 at 10, 30), the background picture's
# colour in a free corner and dark text in the product line, then presses Continue. The page records the answer
# (true, only after the window closed), then opens the window through the global showAbout() ("UserMain.DisplayAbout"),
# which this script closes with Escape.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
mkdir -p "$work/bin"

fixture_app about "$work/app"
convert -size 32x32 xc:'#00ff00' "$work/app/abtbrand-logo.png"
convert -size 16x16 xc:'#ffff00' "$work/app/abtbackimg-back.png"
pack_init "$work/app" "$work/about.web"
edit_settings "$work/about.web" <<'PY'
p.update({"appTitle": "About Probe", "version": "7.5", "copyright": "(c) Probe Makers",
          "website": "https://probe.example/", "appCompileTime": "today"})
p["window"].update({"title": "Probe Main", "width": "640", "height": "480"})
p["ui"].update({"aboutBrandImage": "/somewhere/else/logo.png", "aboutBackImg": "C:\\pictures\\back.png"})
p["requireInternet"] = False
PY
build_app "$work/about.web" "$work/bin/about"

cat >"$work/run.sh" <<SH
set -u
. "$e2e_lib/common.sh"
start_wm
"$work/bin/about" & app=\$!
find_about() {
  for _ in \$(seq 1 300); do
    w=\$(xdotool search --onlyvisible --name '^About Probe 7\.5\$' 2>/dev/null | head -n1) && [ -n "\$w" ] && return 0
    sleep 0.1
  done
  return 1
}
if find_about; then
  sleep 1 # drawn
  xdotool getwindowname "\$w" >"$work/title"
  read -r x y ww hh < <(client_rect "\$w")
  echo "\$x \$y \$ww \$hh" >"$work/geometry"
  main=\$(xdotool search --onlyvisible --name '^Probe Main\$' 2>/dev/null | head -n1)
  [ -n "\$main" ] && xwininfo -id "\$main" >"$work/main.info"
  import -window root -depth 8 -crop "\${ww}x\${hh}+\${x}+\${y}" +repage "$work/about.ppm" 2>/dev/null
  cp "$work/about.ppm" "$build/about-window.ppm" 2>/dev/null || true
  [ -e "$work/bin/results.json" ] && echo "answered while open" >"$work/early"
  # Continue: 100 x 30 at (345, 152).
  xdotool mousemove \$((x + 395)) \$((y + 167)) click 1
  for _ in \$(seq 1 100); do [ -s "$work/bin/results.json" ] && break; sleep 0.1; done
  # The second window, opened by the plain command, closes with Escape.
  if find_about; then
    echo found >"$work/second"
    xdotool windowactivate --sync "\$w" key Escape 2>/dev/null || xdotool key --window "\$w" Escape
    for _ in \$(seq 1 50); do
      xdotool search --onlyvisible --name '^About Probe 7\.5\$' >/dev/null 2>&1 || { echo closed >"$work/second-closed"; break; }
      sleep 0.1
    done
  fi
fi
kill \$app 2>/dev/null; wait \$app 2>/dev/null
kill \$wm 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1

[ -s "$work/title" ] || fail "no About window appeared"
[ "$(cat "$work/title")" = "About Probe 7.5" ] || fail "title: $(cat "$work/title")"
[ ! -e "$work/early" ] || fail "web.app.showAbout answered while the window was open"
[ -s "$work/bin/results.json" ] || fail "the page got no answer after Continue"
python3 - "$work" <<'PY'
import json, sys
from ppm import read_ppm, pixel
work = sys.argv[1]
raw = open(work + "/bin/results.json", "rb").read()
results = json.loads(raw.decode("utf-8-sig"))
assert results["showAbout"] is True, results

x, y, w, h = map(int, open(work + "/geometry").read().split())
assert (w, h) == (472, 240), "About window is %dx%d, expected 472x240" % (w, h)
try:
    info = open(work + "/main.info").read()
    def field(name): return int(info.split(name + ":")[1].split()[0])
    mx, my = field("Absolute upper-left X"), field("Absolute upper-left Y")
    mw, mh = field("Width"), field("Height")
    dx, dy = (x + w / 2) - (mx + mw / 2), (y + h / 2) - (my + mh / 2)
    # Centred on the main window (the frames differ by a few pixels).
    assert abs(dx) <= 20 and abs(dy) <= 40, "not centred on the main window: off by %d, %d" % (dx, dy)
except FileNotFoundError:
    pass

pw, ph, px = read_ppm(work + "/about.ppm")
def at(cx, cy): return pixel(pw, px, cx, cy)
def near(a, b): return all(abs(p - q) <= 30 for p, q in zip(a, b))
errors = []
# The brand picture (a square) fills its 64 x 64 box at (10, 30); sample its inside.
for cx, cy in [(14, 34), (42, 62), (70, 90)]:
    if not near(at(cx, cy), (0, 255, 0)): errors.append("brand picture at %d,%d is %s" % (cx, cy, at(cx, cy)))
if near(at(80, 62), (0, 255, 0)): errors.append("the brand picture spills beyond its box")
# The background picture is stretched over the panel: a corner no label or button covers.
for cx, cy in [(3, 3), (466, 234), (300, 10)]:
    if not near(at(cx, cy), (255, 255, 0)): errors.append("background at %d,%d is %s" % (cx, cy, at(cx, cy)))
# Text: dark pixels in the title's and the product line's places, none where no label is.
def dark(x0, y0, x1, y1):
    return sum(1 for cy in range(y0, y1) for cx in range(x0, x1) if max(at(cx, cy)) < 90)
for name, box in {"title": (84, 22, 300, 50), "product line": (84, 102, 330, 118),
                  "copyright": (84, 149, 250, 163)}.items():
    if dark(*box) < 20: errors.append("no text drawn for the " + name)
if dark(150, 190, 330, 235) != 0: errors.append("dark pixels where no label is")
for e in errors: print("FAIL:", e)
sys.exit(1 if errors else 0)
PY
[ -e "$work/second" ] || fail "the global showAbout() (UserMain.DisplayAbout) opened no window"
[ -e "$work/second-closed" ] || fail "Escape did not close the About window"
echo "about window e2e: ok"
