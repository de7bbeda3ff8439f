#!/usr/bin/env bash
# The tray icon with the real host, on a private session bus and display under openbox, with the watcher
# stand-in acting as the desktop's tray: a packed app with ui.useTrayIcon "True" (and advanced.minToTrayOnClose
# "True") registers its item; the window
# manager's close (Alt+F4) hides the window to the tray (unmapped, the program still running); the tray's primary
# click (Activate) maps it again; a click on the exported menu's Exit entry ends the program.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
watcher=$build/tests/lanternfold_tray_watcher
[ -x "$watcher" ] || { echo "FAIL: no $watcher (the test needs the GTK backend)" >&2; exit 1; }
command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session is missing (scripts/setup.sh installs dbus)" >&2; exit 1; }
mkdir -p "$work/bin"
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.txt; do echo "--- $(basename "$f")" >&2; cat "$f" >&2; done
  exit 1
}

fixture_app chrome "$work/app"
pack_init "$work/app" "$work/tray.web"
edit_settings "$work/tray.web" <<'PY'
p["window"].update({"title": "Tray Probe", "width": "300", "height": "200"})
p["ui"].update({"useTrayIcon": "True"})
p["advanced"].update({"minToTrayOnClose": "True"})  # the close box hides to the tray
p["requireInternet"] = False
PY
build_app "$work/tray.web" "$work/bin/tray"

cat >"$work/run.sh" <<SH
set -u
trap '' PIPE # a stand-in that ended early shows in the checks, not as a killed script
note() { echo "\$*" >>"$work/run.txt"; }
. "$e2e_lib/common.sh"
wait_for() { # FILE TEXT: up to 15 s
  for _ in \$(seq 1 300); do grep -q -- "\$2" "\$1" 2>/dev/null && return 0; sleep 0.05; done
  note "gave up waiting for '\$2' in \$1"; return 1
}
map_state() { xwininfo -id "\$1" 2>/dev/null | sed -n 's/.*Map State: *//p'; }
start_wm
mkfifo "$work/commands"
"$watcher" --commands --timeout 60 <"$work/commands" >"$work/watcher.txt" 2>&1 & tray=\$!
exec 3>"$work/commands"
wait_for "$work/watcher.txt" "watcher ready"
"$work/bin/tray" >"$work/app.txt" 2>&1 & app=\$!
w=""
for _ in \$(seq 1 200); do
  w=\$(xdotool search --onlyvisible --name '^Tray Probe\$' 2>/dev/null | head -n1) && [ -n "\$w" ] && break
  sleep 0.1
done
note "window \${w:-none}"
wait_for "$work/watcher.txt" "^registered "
if [ -n "\$w" ]; then
  sleep 1.5 # the fade-in
  xdotool windowactivate --sync "\$w" >/dev/null 2>&1; sleep 0.3
  xdotool key --clearmodifiers alt+F4
  sleep 1.5
  kill -0 \$app 2>/dev/null && note "after close: running" || note "after close: ended"
  note "after close: \$(map_state "\$w")"
  echo activate >&3
  wait_for "$work/watcher.txt" "^ok activate"
  sleep 1.5
  note "after activate: \$(map_state "\$w")"
fi
echo menu >&3
wait_for "$work/watcher.txt" "^ok menu"
exit_label=\$(tr -d _ <"$work/watcher.txt" | sed -n 's/^menu label=\(Exit[^=]*\) type=.*/\1/p' | head -n1)
note "exit entry \${exit_label:-none}"
[ -n "\$exit_label" ] && echo "click \$exit_label" >&3
ended=no
for _ in \$(seq 1 100); do kill -0 \$app 2>/dev/null || { ended=yes; break; }; sleep 0.1; done
note "after exit: ended=\$ended"
kill \$app 2>/dev/null; wait \$app 2>/dev/null
exec 3>&-
wait_for "$work/watcher.txt" "^item gone\|^done"
kill \$tray 2>/dev/null; wait \$tray 2>/dev/null
kill \$wm 2>/dev/null
exit 0
SH
touch "$work/run.txt"
# Always a private X server and bus: a desktop's own tray or watcher would change every answer.
env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session -- bash "$source/scripts/with-display.sh" bash "$work/run.sh" \
  >"$work/session.txt" 2>&1 || true

has() { grep -qxF -- "$2" "$work/$1" || fail "$1 lacks the line: $2"; }
grep -q "^window [0-9]" "$work/run.txt" || fail "the window never showed"
grep -qx "registered org.kde.StatusNotifierItem-[0-9]*-1" "$work/watcher.txt" || fail "the item did not register"
has watcher.txt "Title Tray Probe"
has watcher.txt "ToolTip Tray Probe"
has watcher.txt "Status Active"
has run.txt "after close: running"
has run.txt "after close: IsUnMapped"
has run.txt "after activate: IsViewable"
grep -q "^exit entry Exit" "$work/run.txt" || fail "the exported menu has no Exit entry"
has run.txt "after exit: ended=yes"
has watcher.txt "item gone"
! grep -q "^FAIL" "$work/watcher.txt" || fail "the watcher stand-in failed"
echo "tray host e2e: ok"
