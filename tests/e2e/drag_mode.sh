#!/usr/bin/env bash
# Drag mode of a frameless window in the real host (on Xvfb without a window manager, which would take
# Ctrl+Alt+arrows for itself): holding Ctrl and Alt lays the half-transparent panel over the client area (its
# pixels darken), Ctrl+Alt+Left and Ctrl+Alt+Up move the window 5 pixels each, and releasing the keys hides the
# panel again.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
mkdir -p "$work/bin"
fail() { echo "FAIL: $*" >&2; for f in "$work"/*.txt; do [ -e "$f" ] && { echo "--- $(basename "$f")" >&2; cat "$f" >&2; }; done; exit 1; }

fixture_app chrome "$work/app"
pack_init "$work/app" "$work/drag.web"
edit_settings "$work/drag.web" <<'PY'
p["window"].update({"title": "Drag Probe Window", "width": "400", "height": "300", "frameless": "True"})
p["requireInternet"] = False
PY
build_app "$work/drag.web" "$work/bin/drag"

cat >"$work/run.sh" <<SH
set -u
place() { xwininfo -id "\$1" | sed -n 's/.*Absolute upper-left [XY]: *//p' | tr '\n' ' '; echo; }
# A pixel of the client area, below the panel's hint box: "r,g,b".
pixel() {
  local x y
  read -r x y <<<"\$(place "\$1")"
  import -window root -crop "1x1+\$((x + 20))+\$((y + 250))" txt:- 2>/dev/null | sed -n 's/.*srgb(\([0-9,]*\)).*/\1/p'
}
"$work/bin/drag" & app=\$!
w=""
for _ in \$(seq 1 300); do w=\$(xdotool search --onlyvisible --name '^Drag Probe Window\$' 2>/dev/null | head -n1); [ -n "\$w" ] && break; sleep 0.1; done
[ -n "\$w" ] || { echo "no window" >"$work/nowindow.txt"; kill \$app; exit 0; }
sleep 4
xdotool windowfocus --sync "\$w" 2>/dev/null
xdotool mousemove --window "\$w" 200 150 click 1
sleep 0.5
place "\$w" >"$work/before.txt"; pixel "\$w" >"$work/pixel-before.txt"
xdotool keydown ctrl alt; sleep 0.5
pixel "\$w" >"$work/pixel-held.txt"
xdotool key Left; sleep 0.3; xdotool key Up; sleep 0.5
xdotool keyup alt ctrl; sleep 0.5
place "\$w" >"$work/after.txt"; pixel "\$w" >"$work/pixel-after.txt"
kill \$app 2>/dev/null; wait \$app 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >"$work/run.txt" 2>&1
[ ! -e "$work/nowindow.txt" ] || fail "the window did not show"
read -r bx by <"$work/before.txt"; read -r ax ay <"$work/after.txt"
before=$(cat "$work/pixel-before.txt"); held=$(cat "$work/pixel-held.txt"); after=$(cat "$work/pixel-after.txt")
echo "window $bx,$by -> $ax,$ay; client pixel $before, with Ctrl+Alt held $held, released $after"
[ "$ax" -eq $((bx - 5)) ] && [ "$ay" -eq $((by - 5)) ] || fail "Ctrl+Alt+Left and Ctrl+Alt+Up did not move the window 5 pixels each"
[ -n "$before" ] && [ -n "$held" ] || fail "no pixels read"
sum() { IFS=, read -r r g b <<<"$1"; echo $((r + g + b)); }
[ "$(sum "$held")" -lt "$(sum "$before")" ] || fail "the drag panel did not darken the client area ($before -> $held)"
[ "$after" = "$before" ] || fail "releasing Ctrl and Alt did not hide the panel ($after, was $before)"
echo "drag mode: panel shown while Ctrl+Alt is held, arrows move the window, released hides it"
