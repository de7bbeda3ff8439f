#!/usr/bin/env bash
# Placement in the real host under a window manager (openbox on Xvfb): the first start sizes the client area to
# window.width/height + 2 x ui.appMargin and centres the window; the user moves and sizes it and closes it with
# the window manager's close; the next start brings it back at that position and size. A second app, whose
# closing hides it to the tray (advanced.minToTrayOnClose not "false"), keeps running on this desktop without a
# tray with its window minimised rather than hidden beyond reach.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
mkdir -p "$work/bin"

fixture_app chrome "$work/app"
pack_init "$work/app" "$work/placement.web"
edit_settings "$work/placement.web" <<'PY'
p["window"].update({"title": "Placement Probe Window", "width": "500", "height": "300", "resizable": "True"})
p["ui"]["appMargin"] = "10"
p["advanced"].update({"saveUserWinPos": "True", "centerWin": "False", "minToTrayOnClose": "false"})
p["requireInternet"] = False
PY
build_app "$work/placement.web" "$work/bin/placement"
cp "$work/placement.web" "$work/closing.web"
edit_settings "$work/closing.web" <<'PY'
p["window"]["title"] = "Closing Probe Window"
p["advanced"]["minToTrayOnClose"] = ""
PY
build_app "$work/closing.web" "$work/bin/closing"

cat >"$work/run.sh" <<SH
set -u
. "$e2e_lib/common.sh"
start_wm
# The client area's absolute place and size (xwininfo; xdotool's getwindowgeometry offsets a framed window's
# position by its place inside the frame) and the frame's extents: "x y width height left right top bottom".
geometry() { echo "\$(client_rect "\$1") \$(frame_extents "\$1")"; }
find_window() { # [title pattern]
  local w=""
  for _ in \$(seq 1 200); do
    w=\$(xdotool search --onlyvisible --name "\${1:-^Placement Probe Window\$}" 2>/dev/null | head -n1) && [ -n "\$w" ] && break
    sleep 0.1
  done
  echo "\$w"
}
close_window() { # the window manager's close (Alt+F4), then wait for the program to end
  xdotool windowactivate --sync "\$1" >/dev/null 2>&1; sleep 0.3
  xdotool key --clearmodifiers alt+F4
  for _ in \$(seq 1 100); do kill -0 \$2 2>/dev/null || return 0; sleep 0.1; done
  kill \$2; echo "the program did not end on the window manager's close" >"$work/timeout"
}

"$work/bin/placement" & app=\$!
w=\$(find_window); [ -n "\$w" ] || { echo "no window" >"$work/timeout"; kill \$app; exit 0; }
sleep 1.5
geometry "\$w" >"$work/first.txt"
xdotool windowsize --sync "\$w" 640 420; xdotool windowmove --sync "\$w" 150 120
sleep 0.8
geometry "\$w" >"$work/moved.txt"
close_window "\$w" \$app
wait \$app 2>/dev/null

"$work/bin/placement" & app=\$!
w=\$(find_window); [ -n "\$w" ] || { echo "no window at the second start" >"$work/timeout"; kill \$app; exit 0; }
sleep 1.5
geometry "\$w" >"$work/second.txt"
close_window "\$w" \$app
wait \$app 2>/dev/null

"$work/bin/closing" & app=\$!
w=\$(find_window '^Closing Probe Window\$')
if [ -n "\$w" ]; then
  sleep 1
  xdotool windowactivate --sync "\$w" >/dev/null 2>&1; sleep 0.3
  xdotool key --clearmodifiers alt+F4
  sleep 1.5
  kill -0 \$app 2>/dev/null && echo running >"$work/closing.txt"
  xprop -id "\$w" WM_STATE >>"$work/closing.txt" 2>&1
fi
kill \$app 2>/dev/null; wait \$app 2>/dev/null
kill \$wm 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1
[ ! -e "$work/timeout" ] || fail "$(cat "$work/timeout")"
for f in first moved second; do [ -s "$work/$f.txt" ] || fail "no geometry for $f"; done
read -r fx fy fw fh fl fr ft fb <"$work/first.txt"
read -r mx my mw mh _ <"$work/moved.txt"
read -r sx sy sw sh _ <"$work/second.txt"
echo "first: $fx $fy $fw $fh extents $fl $fr $ft $fb; moved: $mx $my $mw $mh; second start: $sx $sy $sw $sh"
# First start: the client area is 500 + 2 x 10 by 300 + 2 x 10, and the window with its frame is centred on the
# 1280 x 800 screen (no panels under openbox: the work area is the screen).
[ "$fw" -eq 520 ] && [ "$fh" -eq 320 ] || fail "first client size $fw x $fh, expected 520 x 320"
cx=$(( fx - fl + (fl + fw + fr) / 2 )); cy=$(( fy - ft + (ft + fh + fb) / 2 ))
[ $(( cx > 640 ? cx - 640 : 640 - cx )) -le 2 ] && [ $(( cy > 400 ? cy - 400 : 400 - cy )) -le 2 ] ||
  fail "first start not centred: the frame's centre is at $cx,$cy"
[ "$mw" -eq 640 ] && [ "$mh" -eq 420 ] || fail "the window manager did not size the window: $mw x $mh"
# Second start: where and how large the user left it.
[ "$sw" -eq "$mw" ] && [ "$sh" -eq "$mh" ] || fail "size not restored: $sw x $sh, expected $mw x $mh"
[ $(( sx > mx ? sx - mx : mx - sx )) -le 2 ] && [ $(( sy > my ? sy - my : my - sy )) -le 2 ] ||
  fail "position not restored: $sx,$sy, expected $mx,$my"
python3 - "$XDG_CONFIG_HOME/Quillmoor/Lanternfold/registry.json" <<'PY' || fail "the saved bounds are not in the registry"
import sys
text = open(sys.argv[1], encoding="utf-8").read()
assert "FormPosition" in text and "AutoRunAtStartup" in text, text[:400]
PY
grep -q '^running' "$work/closing.txt" || fail "closing to the tray ended the program"
grep -q 'Iconic' "$work/closing.txt" || fail "without a tray the closed window is not minimised: $(cat "$work/closing.txt")"
echo "window placement e2e: ok"
