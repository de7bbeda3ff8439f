#!/usr/bin/env bash
# The tray icon backend against stand-ins for the desktop's tray, on a private session bus and display:
# - no watcher and no legacy tray: the icon is not available (the host minimises instead of hiding);
# - a legacy XEMBED tray only: the legacy status icon is used and the icon is available;
# - a StatusNotifierWatcher that appears after the icon is shown: the item registers with it and shows its
#   properties (category, id, title and tool tip from the hint, status, icon pixmaps in ARGB32 network byte
#   order, the menu's path); that watcher reports no host, so the icon is not yet available; when it ends and
#   another watcher with a host starts, the item registers again, Activate reaches the program, the exported
#   menu carries labels, states, toggles, a submenu and an image, a click on a disabled or hidden entry is not passed on,
#   "Hide Icon" turns the item Passive (NewStatus) and "Exit" ends the program.
set -euo pipefail
build=$(cd "$1" && pwd); source=$(cd "$2" && pwd)
harness=$build/tests/lanternfold_tray_harness
watcher=$build/tests/lanternfold_tray_watcher
[ -x "$harness" ] && [ -x "$watcher" ] || { echo "FAIL: no tray harness or watcher (the test needs the GTK backend)" >&2; exit 1; }
command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session is missing (scripts/setup.sh installs dbus)" >&2; exit 1; }
work=$(mktemp -d); trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.txt; do echo "--- $(basename "$f")" >&2; cat "$f" >&2; done
  exit 1
}

# A 64 x 64 icon: the left half opaque #3366CC, the right half transparent.
python3 - "$work/icon.png" <<'PY'
import struct, sys, zlib
w = h = 64
rows = b"".join(b"\0" + (bytes([0x33, 0x66, 0xCC, 0xFF]) * 32 + bytes(4 * 32)) for _ in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY

cat >"$work/run.sh" <<SH
set -u
wait_for() { # FILE TEXT: up to 10 s
  for _ in \$(seq 1 200); do grep -q "\$2" "\$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "gave up waiting for '\$2' in \$1" >>"$work/run.txt"; return 1
}
"$harness" --report >"$work/none.txt" 2>&1

"$watcher" --xembed-tray >"$work/xembed.txt" 2>&1 & tray=\$!
wait_for "$work/xembed.txt" "tray manager ready"
"$harness" --report >"$work/legacy.txt" 2>&1
kill \$tray; wait \$tray 2>/dev/null

"$harness" --icon "$work/icon.png" --hint "Tray Test" --timeout 40 >"$work/harness.txt" 2>&1 & item=\$!
wait_for "$work/harness.txt" "state backend=none"
"$watcher" --once --no-host --timeout 10 >"$work/once.txt" 2>&1
echo "once rc=\$?" >>"$work/run.txt"
wait_for "$work/harness.txt" "state backend=none available=0" # again, the watcher has gone
"$watcher" --timeout 20 >"$work/watcher.txt" 2>&1
echo "watcher rc=\$?" >>"$work/run.txt"
wait \$item
echo "harness rc=\$?" >>"$work/run.txt"
SH
touch "$work/run.txt"
# Always a private X server: a desktop's own tray or watcher would change every answer.
env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session -- bash "$source/scripts/with-display.sh" bash "$work/run.sh" \
  >"$work/session.txt" 2>&1 || true

has() { grep -qxF -- "$2" "$work/$1" || fail "$1 lacks the line: $2"; }
has none.txt "state backend=none available=0"
has legacy.txt "state backend=legacy available=1"

has run.txt "once rc=0"
grep -qx "registered org.kde.StatusNotifierItem-[0-9]*-1" "$work/once.txt" || fail "the item did not register by its name"
has once.txt "Category ApplicationStatus"
has once.txt "Id lanternfold_tray_harness"
has once.txt "Title Tray Test"
has once.txt "ToolTip Tray Test"
has once.txt "Status Active"
has once.txt "ItemIsMenu false"
has once.txt "Menu /StatusNotifierItem/Menu"
has once.txt "IconPixmap 16x16,22x22,24x24,32x32,48x48,64x64"
has once.txt "IconPixmap64 left=FF3366CC right_alpha=0"
has harness.txt "state backend=sni available=0"

has run.txt "watcher rc=0"
has run.txt "harness rc=0"
grep -qx "registered org.kde.StatusNotifierItem-[0-9]*-1" "$work/watcher.txt" || fail "the item did not register again"
has harness.txt "state backend=sni available=1"
has watcher.txt "activate sent"
grep -q "^menu label=_Show Window .* icon=png:[1-9]" "$work/watcher.txt" || fail "the image entry carries no PNG"
# Menu properties as the host reads them; "-" is a property left at its default (enabled, visible: true).
has watcher.txt "menu label=- type=separator enabled=true visible=- toggle=-:- children=- icon=-"
has watcher.txt "menu label=Start Minimized type=- enabled=- visible=- toggle=checkmark:1 children=- icon=-"
has watcher.txt "menu label=Position type=- enabled=- visible=- toggle=-:- children=submenu icon=-"
has watcher.txt "menu   label=Left type=- enabled=- visible=- toggle=radio:1 children=- icon=-"
has watcher.txt "menu   label=Right type=- enabled=- visible=- toggle=radio:0 children=- icon=-"
has watcher.txt "menu label=Disabled Entry type=- enabled=false visible=- toggle=-:- children=- icon=-"
has watcher.txt "menu label=Hidden Entry type=- enabled=- visible=false toggle=-:- children=- icon=-"
has watcher.txt "menu label=Exit type=- enabled=- visible=- toggle=-:- children=- icon=-"
has watcher.txt "NewStatus Passive"
has watcher.txt "Status now Passive"
has watcher.txt "item gone"
# The program saw the activation and the two live clicks, in order, and nothing of the disabled or hidden entry.
events=$(grep -E '^(activate|click [0-9]+)$' "$work/harness.txt" | tr '\n' ' ')
[ "$events" = "activate click 6 click 7 " ] || fail "the program's events were: $events"
echo "tray icon e2e: ok"
