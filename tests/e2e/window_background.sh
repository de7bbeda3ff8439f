#!/usr/bin/env bash
# A frameless, fixed window with margins and a background picture in the real host, under openbox on Xvfb: a
# screenshot of the window must show the picture (solid red) in the margin band and the page (solid blue) in the
# web area inset by ui.appMargin, within a small tolerance. A second app whose picture cannot be decoded shows the
# page in its web area and no red at all (the error text stands in the picture's place). A third app's picture is
# an animated GIF (red, then green, 300 ms each): the margin band shows both in turn.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"

for kind in good broken animated; do
  mkdir -p "$work/$kind/bin"
  fixture_app chrome "$work/$kind/app"
  if [ "$kind" = good ]; then
    convert -size 16x16 xc:'#ff0000' "$work/$kind/app/appback-back.png"
  elif [ "$kind" = animated ]; then
    convert -delay 30 -size 16x16 xc:'#ff0000' xc:'#00ff00' -loop 0 "$work/$kind/app/appback-back.gif"
  else
    echo "this is no picture" >"$work/$kind/app/appback-back.png"
  fi
  pack_init "$work/$kind/app" "$work/$kind/back.web"
  edit_settings "$work/$kind/back.web" "$kind" <<'PY'
p["window"].update({"title": "Background Probe " + args[0], "width": "300", "height": "200",
                    "frameless": "True", "resizable": "False"})
p["ui"].update({"appMargin": "40",
                "backgroundImg": "pictures/back.gif" if args[0] == "animated" else "pictures/back.png"})
p["requireInternet"] = False
PY
  build_app "$work/$kind/back.web" "$work/$kind/bin/back"
done

cat >"$work/run.sh" <<SH
set -u
. "$e2e_lib/common.sh"
start_wm
for kind in good broken animated; do
  "$work/\$kind/bin/back" & app=\$!
  w=""
  for _ in \$(seq 1 200); do
    w=\$(xdotool search --onlyvisible --name "^Background Probe \$kind\\\$" 2>/dev/null | head -n1) && [ -n "\$w" ] && break
    sleep 0.1
  done
  if [ -n "\$w" ]; then
    sleep 3 # the picture comes one second after the show; the page paints meanwhile
    read -r x y ww hh < <(client_rect "\$w")
    echo "\$x \$y \$ww \$hh" >"$work/\$kind.geometry"
    import -window root -depth 8 -crop "\${ww}x\${hh}+\${x}+\${y}" +repage "$work/\$kind.ppm" 2>/dev/null
    cp "$work/\$kind.ppm" "$build/window-background-\$kind.ppm" 2>/dev/null || true
    # A pixel of the margin band, sampled over more than two frames of an animation.
    for _ in \$(seq 1 10); do
      import -window root -depth 8 -crop "1x1+\$((x + 5))+\$((y + 5))" txt:- 2>/dev/null | tail -n1 >>"$work/\$kind.samples"
      sleep 0.1
    done
  fi
  kill \$app; wait \$app 2>/dev/null
done
kill \$wm 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1

grep -q '#FF0000' "$work/animated.samples" && grep -q '#00FF00' "$work/animated.samples" ||
  fail "the animated picture did not change frames: $(tr '\n' ' ' <"$work/animated.samples")"
! grep -qv '#FF0000' "$work/good.samples" || fail "the still picture changed: $(tr '\n' ' ' <"$work/good.samples")"
for kind in good broken; do
  [ -s "$work/$kind.geometry" ] || fail "$kind: no window appeared"
  [ -s "$work/$kind.ppm" ] || fail "$kind: no screenshot"
done
python3 - "$work" <<'PY'
import sys
from ppm import read_ppm
work = sys.argv[1]

RED, BLUE, MARGIN = (255, 0, 0), (0, 0, 255), 40
def close(a, b): return all(abs(x - y) <= 40 for x, y in zip(a, b))
errors = []

w, h, px = read_ppm(work + "/good.ppm")
# No frame: the window is exactly the client area, 300 + 2 x 40 by 200 + 2 x 40.
if (w, h) != (380, 280): errors.append("good: window is %dx%d, expected 380x280" % (w, h))
# The expected layout: red in the margin band, blue inside it. Pixels within 2 of the band's inner edge are not
# judged (anti-aliasing, rounding of the stretched picture).
wrong = judged = 0
for y in range(h):
    for x in range(w):
        d = min(x, y, w - 1 - x, h - 1 - y)
        if abs(d - MARGIN) <= 2: continue
        expected = RED if d < MARGIN else BLUE
        got = tuple(px[(y * w + x) * 3:(y * w + x) * 3 + 3])
        judged += 1
        if not close(got, expected): wrong += 1
share = wrong / max(judged, 1)
print("good: %d of %d pixels differ from the expected layout (%.2f%%)" % (wrong, judged, 100 * share))
if share > 0.01: errors.append("good: %.2f%% of the pixels differ from the expected layout" % (100 * share))

w, h, px = read_ppm(work + "/broken.ppm")
reds = sum(1 for i in range(0, len(px), 3) if close(tuple(px[i:i + 3]), RED))
centre = tuple(px[((h // 2) * w + w // 2) * 3:((h // 2) * w + w // 2) * 3 + 3])
if reds: errors.append("broken: %d red pixels, but the picture cannot be decoded" % reds)
# The error text is drawn from (10, 10), in the margin band above the web area.
def dark(x, y): return sum(px[(y * w + x) * 3:(y * w + x) * 3 + 3]) < 300
text = sum(1 for y in range(8, 36) for x in range(8, w - 8) if dark(x, y))
if text < 50: errors.append("broken: no error text near (10, 10): %d dark pixels" % text)
if not close(centre, BLUE): errors.append("broken: the web area does not show the page: %r" % (centre,))
if errors:
    print("\n".join("FAIL: " + e for e in errors)); sys.exit(1)
PY
echo "window background e2e: ok"
