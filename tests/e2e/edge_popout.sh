#!/usr/bin/env bash
# The edge pop-out in the real host under a window manager (openbox on Xvfb) with a legacy tray to hide to:
# the app starts hidden in the tray with the pop-out on at the top edge; moving the mouse pointer to the top of
# the screen brings the window up, horizontally centred against the top; moving the pointer away, outside the
# window, hides it to the tray again; back at the edge it comes up again.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
watcher=$build/tests/lanternfold_tray_watcher
[ -x "$watcher" ] || { echo "FAIL: no tray watcher (the test needs the GTK backend)" >&2; exit 1; }
mkdir -p "$work/bin" "$XDG_CONFIG_HOME/Quillmoor/Lanternfold"
fail() { echo "FAIL: $*" >&2; for f in "$work"/*.txt; do [ -e "$f" ] && { echo "--- $(basename "$f")" >&2; cat "$f" >&2; }; done; exit 1; }

fixture_app chrome "$work/app"
pack_init "$work/app" "$work/popout.web"
# The settings enable the tray icon; the user's stored choices (as a previous run left them) start the app
# hidden in the tray with the pop-out on at the top edge and minimize to tray on.
python3 - "$work/popout.web" "$XDG_CONFIG_HOME/Quillmoor/Lanternfold/registry.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8-sig"))
p = d["project"]
p["window"].update({"title": "Popout Probe Window", "width": "400", "height": "200", "resizable": "True"})
p["ui"].update({"appMargin": "0", "useTrayIcon": "True"})
p["requireInternet"] = False
json.dump(d, open(sys.argv[1], "w", encoding="utf-8"), indent=2)
def key(values=None, keys=None):
    return {"keys": keys or {}, "values": values or {}}
integer = lambda n: {"type": "integer", "data": n}
settings = key({"UsePopOut": integer(1), "popPos": {"type": "string", "data": "epTop"},
                "MinToTray": integer(1), "StartMin": integer(1)})
tree = key(keys={"Software": key(keys={"Quillmoor": key(keys={"Lanternfold": key(keys={
    p["guid"]: key(keys={"Settings": settings})})})})})
json.dump({"registry": tree}, open(sys.argv[2], "w"), indent=2)
PY
build_app "$work/popout.web" "$work/bin/popout"

cat >"$work/run.sh" <<SH
set -u
. "$e2e_lib/common.sh"
start_wm
"$watcher" --xembed-tray >"$work/tray.txt" 2>&1 & tray=\$!
# A loaded machine may take a while to start the tray; without it the app would start minimised, not hidden.
for _ in \$(seq 1 300); do grep -q "tray manager ready" "$work/tray.txt" 2>/dev/null && break; sleep 0.1; done
grep -q "tray manager ready" "$work/tray.txt" || { echo "the tray did not start" >"$work/notray.txt"; exit 0; }
visible() { xdotool search --onlyvisible --name '^Popout Probe Window\$' 2>/dev/null | head -n1; }
wait_visible() { # yes|no: up to 20 s
  for _ in \$(seq 1 200); do
    w=\$(visible)
    if [ "\$1" = yes ] && [ -n "\$w" ]; then echo "\$w"; return 0; fi
    if [ "\$1" = no ] && [ -z "\$w" ]; then return 0; fi
    sleep 0.1
  done
  return 1
}
# The frame's left, top and width: the client area's place less the frame's extents.
frame() { outer_rect "\$1" | cut -d' ' -f1-3; }
xdotool mousemove 640 400
"$work/bin/popout" & app=\$!
sleep 6
[ -z "\$(visible)" ] && echo hidden >"$work/start.txt"
xdotool mousemove 640 0
if w=\$(wait_visible yes); then sleep 1; frame "\$w" >"$work/up.txt"; fi
xdotool mousemove 640 700
wait_visible no && echo hidden >"$work/away.txt"
xdotool mousemove 640 0
wait_visible yes >/dev/null && echo shown >"$work/again.txt"
kill \$app 2>/dev/null; wait \$app 2>/dev/null
kill \$tray \$wm 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >"$work/run.txt" 2>&1
[ ! -e "$work/notray.txt" ] || fail "$(cat "$work/notray.txt")"
grep -q hidden "$work/start.txt" 2>/dev/null || fail "the app did not start hidden in the tray"
[ -s "$work/up.txt" ] || fail "the pointer at the top edge did not bring the window up"
read -r left top width <"$work/up.txt"
echo "brought up at $left,$top, $width wide"
[ "$top" -le 2 ] || fail "the window is not against the top edge: top $top"
centre=$(( left + width / 2 ))
[ $(( centre > 640 ? centre - 640 : 640 - centre )) -le 2 ] || fail "the window is not centred: centre $centre"
grep -q hidden "$work/away.txt" 2>/dev/null || fail "leaving the window did not hide it to the tray"
grep -q shown "$work/again.txt" 2>/dev/null || fail "back at the edge the window did not come up again"
echo "edge pop-out: up at the top edge, hidden on leaving, up again"
