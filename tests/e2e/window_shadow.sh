#!/usr/bin/env bash
# The drop shadow behind the web area in the real host, under openbox on Xvfb: a frameless, fixed window with
# margins, a white background picture and a shadow (colour $00000080, opacity 200, offsets 10 and 12, blur 5).
# A screenshot must match, within a tolerance, the pixels worked out here independently of the host: the shadow's
# shape (the web area's rectangle shifted by the offsets, corners rounded) blurred with the Gaussian kernel, its
# darkness turned into alpha, the colour blended over the white picture at the opacity; the page (blue) over it.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
mkdir -p "$work/bin"

fixture_app chrome "$work/app"
convert -size 16x16 xc:'#ffffff' "$work/app/appback-back.png"
pack_init "$work/app" "$work/shadow.web"
edit_settings "$work/shadow.web" <<'PY'
p["window"].update({"title": "Shadow Probe", "width": "300", "height": "200", "frameless": "True",
                    "resizable": "False"})
p["ui"].update({"appMargin": "40", "backgroundImg": "pictures/back.png"})
p["advanced"].update({"useShadow": "True", "shadowColor": "$00000080", "shadowAlpha": "200",
                      "shadowOffsetX": "10", "shadowOffsetY": "12", "shadowBlur": "5"})
p["requireInternet"] = False
PY
build_app "$work/shadow.web" "$work/bin/shadow"

cat >"$work/run.sh" <<SH
set -u
. "$e2e_lib/common.sh"
start_wm
"$work/bin/shadow" & app=\$!
w=""
for _ in \$(seq 1 200); do
  w=\$(xdotool search --onlyvisible --name '^Shadow Probe\$' 2>/dev/null | head -n1) && [ -n "\$w" ] && break
  sleep 0.1
done
if [ -n "\$w" ]; then
  sleep 3 # the fade-in and the picture come about one second after the show
  read -r x y ww hh < <(client_rect "\$w")
  import -window root -depth 8 -crop "\${ww}x\${hh}+\${x}+\${y}" +repage "$work/shot.ppm" 2>/dev/null
  cp "$work/shot.ppm" "$build/window-shadow.ppm" 2>/dev/null || true
fi
kill \$app; wait \$app 2>/dev/null
kill \$wm 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1
[ -s "$work/shot.ppm" ] || fail "no window appeared or no screenshot"

python3 - "$work/shot.ppm" <<'PY'
import math, sys
from ppm import read_ppm

MARGIN, WEB_W, WEB_H = 40, 300, 200
OFF_X, OFF_Y, BLUR, OPACITY, COLOUR = 10, 12, 5, 200, (128, 0, 0)  # colour as red, green, blue
WHITE, BLUE = (255, 255, 255), (0, 0, 255)

# The shadow box: a = 2 x blur + 4 around the web area shifted by the offsets.
a = 2 * BLUR + 4
box_x, box_y, box_w, box_h = MARGIN + OFF_X - a, MARGIN + OFF_Y - a, WEB_W + 2 * a, WEB_H + 2 * a

# The shape: white, with a black rectangle inset by a whose corners are quarter ellipses of 10 x 10 pixels; a
# pixel is black when its centre lies inside.
def inside(x, y):
    cx, cy = x + 0.5, y + 0.5
    l, t, r, b = a, a, box_w - a, box_h - a
    if not (l <= cx < r and t <= cy < b): return False
    ex = l + 5 if cx < l + 5 else r - 5 if cx > r - 5 else None
    ey = t + 5 if cy < t + 5 else b - 5 if cy > b - 5 else None
    if ex is None or ey is None: return True
    return ((cx - ex) / 5) ** 2 + ((cy - ey) / 5) ** 2 <= 1
grey = [[0 if inside(x, y) else 255 for x in range(box_w)] for y in range(box_h)]

# The Gaussian kernel, weight exp(-(j / r)^2 / 2) for j in -100..100, narrowed while both cut tails together
# stay under half a colour step (1 / 510), normalised again.
raw = [math.exp(-((j / BLUR) ** 2) / 2) for j in range(-100, 101)]
total = sum(raw)
k, tail = 100, 0.0
while k > 1 and tail + 2 * raw[100 + k] / total < 1 / 510:
    tail += 2 * raw[100 + k] / total
    k -= 1
weights = [raw[100 + j] for j in range(-k, k + 1)]
s = sum(weights); weights = [v / s for v in weights]

def blur_line(line):
    n = len(line)
    return [min(255, max(0, int(sum(weights[j + k] * line[min(n - 1, max(0, i + j))] for j in range(-k, k + 1)))))
            for i in range(n)]
grey = [blur_line(row) for row in grey]
cols = [blur_line([grey[y][x] for y in range(box_h)]) for x in range(box_w)]
grey = [[cols[x][y] for x in range(box_w)] for y in range(box_h)]

def expected(x, y):
    if MARGIN <= x < MARGIN + WEB_W and MARGIN <= y < MARGIN + WEB_H: return BLUE
    bx, by = x - box_x, y - box_y
    if not (0 <= bx < box_w and 0 <= by < box_h): return WHITE
    alpha = 255 - grey[by][bx]
    premultiplied = [c * alpha // 255 for c in COLOUR]
    f = OPACITY / 255
    return tuple(round(255 * (1 - alpha / 255 * f) + p * f) for p in premultiplied)

w, h, px = read_ppm(sys.argv[1])
errors = []
if (w, h) != (WEB_W + 2 * MARGIN, WEB_H + 2 * MARGIN):
    errors.append("window is %dx%d, expected %dx%d" % (w, h, WEB_W + 2 * MARGIN, WEB_H + 2 * MARGIN))
wrong = judged = shadowed = shadow_wrong = 0
for y in range(min(h, WEB_H + 2 * MARGIN)):
    for x in range(min(w, WEB_W + 2 * MARGIN)):
        # Pixels within 2 of the web area's edge are not judged (its anti-aliased border, rounding).
        dx = min(abs(x - MARGIN), abs(x - (MARGIN + WEB_W)))
        dy = min(abs(y - MARGIN), abs(y - (MARGIN + WEB_H)))
        if (dx <= 2 and MARGIN - 2 <= y <= MARGIN + WEB_H + 2) or (dy <= 2 and MARGIN - 2 <= x <= MARGIN + WEB_W + 2):
            continue
        want = expected(x, y)
        got = tuple(px[(y * w + x) * 3:(y * w + x) * 3 + 3])
        bad = any(abs(g - e) > 12 for g, e in zip(got, want))
        judged += 1; wrong += bad
        if want not in (WHITE, BLUE) and max(abs(c - 255) for c in want) > 40:
            shadowed += 1; shadow_wrong += bad
print("%d of %d pixels differ from the expected picture; %d of %d clearly shadowed pixels differ"
      % (wrong, judged, shadow_wrong, shadowed))
if shadowed < 2000: errors.append("the expected picture has too few shadowed pixels (%d) to judge" % shadowed)
if wrong > judged // 200: errors.append("%d of %d pixels differ from the expected picture" % (wrong, judged))
if shadow_wrong > shadowed // 50:
    errors.append("%d of %d shadowed pixels differ from the expected shadow" % (shadow_wrong, shadowed))
if errors:
    print("\n".join("FAIL: " + e for e in errors)); sys.exit(1)
PY
echo "window shadow e2e: ok"
