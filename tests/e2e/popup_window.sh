#!/usr/bin/env bash
# Pop-ups in the real host: a page opens a window from script, with no click behind it. With
# advanced.popupAction "5" a child window opens, serves the packaged files from the main window's store (a file
# beside the program is not a fallback: 404), gives its page no entry point to the host, and closes on the page's window.close,
# while the main page stays where it is. With "1" nothing opens (window.open answers null).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"

for action in 5 1; do
  mkdir -p "$work/$action/bin"
  fixture_app popup "$work/$action/app"
  pack_init "$work/$action/app" "$work/$action/popup.web"
  edit_settings "$work/$action/popup.web" "$action" <<'PY'
p["advanced"]["popupAction"] = args[0]
PY
  build_app "$work/$action/popup.web" "$work/$action/bin/popup"
  echo "from the disk" >"$work/$action/bin/ondisk.txt"
done

cat >"$work/run.sh" <<SH
set -u
for action in 5 1; do
  "$work/\$action/bin/popup" & app=\$!
  for _ in \$(seq 1 300); do kill -0 \$app 2>/dev/null || break; sleep 0.1; done
  kill \$app 2>/dev/null
  wait \$app 2>/dev/null
done
exit 0
SH
LANTERNFOLD_TRACE="$work/trace.txt" bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1

for action in 5 1; do
  [ -s "$work/$action/bin/popup.json" ] || fail "popupAction $action: the page wrote no results"
done
python3 - "$work/5/bin/popup.json" "$work/1/bin/popup.json" <<'PY'
import json, sys
five = json.load(open(sys.argv[1], encoding="utf-8-sig"))
one = json.load(open(sys.argv[2], encoding="utf-8-sig"))
errors = []
def expect(what, ok):
    if not ok: errors.append(what)
child = five.get("child") or {}
expect("5: a window opened: %r" % five, five.get("opened") is True)
expect("5: the child page ran and reported: %r" % five, child.get("path") == "/child.html")
expect("5: the child has no entry point to the host: %r" % child, child.get("webview") == "undefined")
expect("5: packaged file served to the child: %r" % child.get("packaged"), child.get("packaged") == "packaged data")
expect("5: no disk fallback in the child: %r" % child.get("onDisk"), child.get("onDisk") == 404)
expect("5: the window has the size asked for: %r" % child, child.get("width") == 320 and child.get("height") == 240)
expect("5: window.close closed the child: %r" % five, five.get("childClosed") is True)
expect("5: the main page stayed: %r" % five, five.get("mainPath") == five.get("mainPathAfter") == "/index.html")
expect("1: nothing opened: %r" % one, one.get("opened") is False and "child" not in one)
expect("1: the main page stayed: %r" % one, one.get("mainPathAfter") == "/index.html")
if errors:
    print("\n".join("FAIL: " + e for e in errors)); sys.exit(1)
PY
grep -q "Child form using WindowFeatures size: 320x240" "$work/trace.txt" || fail "the child was not sized by the features"
echo "popup window e2e: ok"
