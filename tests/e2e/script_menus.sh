#!/usr/bin/env bash
# Page menus in the real host: a page builds a menu bar whose items carry a packaged image (a red square drawn at
# 48 x 48; items whose image is missing or no picture show none), checks the answers of the menu calls itself
# and writes ready.txt beside the program. The test then finds the images on the screen, checks they are shown
# at 24 x 24, and chooses two items with the mouse
# (xdotool): "Go" on the bar itself, then "Open" in the "File" submenu. The page appends every choice it hears of
# to clicks.txt, and the choice of "Open" (id 2) closes the program.
set -euo pipefail
build=$(cd "$1" && pwd); source=$(cd "$2" && pwd)
work=$(mktemp -d); trap 'kill $(jobs -p) 2>/dev/null || true; [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp
mkdir -p "$work/tmp" "$work/bin"
fail() { echo "FAIL: $*" >&2; exit 1; }

cp -r "$source/tests/fixtures/menus/app" "$work/app"
"$build/lanternfold-pack" init "$work/app" -o "$work/menus.web" >/dev/null
python3 - "$work/menus.web" <<'PY'
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8-sig"))
d["project"]["window"]["title"] = "Menu Check"
json.dump(d, open(sys.argv[1], "w", encoding="utf-8"), indent=2)
PY
"$build/lanternfold-pack" build "$work/menus.web" -o "$work/bin/menus" --host "$build/lanternfold" >/dev/null

# The red squares in a screenshot (PPM): "x y width height" of each, in the screenshot's coordinates.
cat >"$work/squares.py" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    if data[pos:pos + 1] == b"#":
        pos = data.index(b"\n", pos); continue
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[pos:end]); pos = end
pos += 1
width, height = int(fields[1]), int(fields[2])
pixels = data[pos:]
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
for _ in \$(seq 1 100); do kill -0 \$app 2>/dev/null || break; sleep 0.1; done
if kill -0 \$app 2>/dev/null; then
  import -window root "$build/script-menus.png" 2>/dev/null || true
  kill \$app; echo "the program did not close itself" >"$work/timeout"
fi
wait \$app 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >"$work/run.log" 2>&1

[ -s "$work/bin/results.json" ] || fail "the page wrote no results"
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
results = json.loads(open(work + "/bin/results.json", encoding="utf-8-sig").read())
errors = ["%s - got %s expected %s" % (f["name"], json.dumps(f.get("actual")), json.dumps(f.get("expected")))
          for f in results["failed"]]
if results["passed"] < 10: errors.append("only %d page checks passed" % results["passed"])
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
print("page checks passed:", results["passed"])
sys.exit(1 if errors else 0)
PY
[ ! -e "$work/timeout" ] || fail "$(cat "$work/timeout")"
echo "script menus e2e: ok"
