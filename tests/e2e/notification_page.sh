#!/usr/bin/env bash
# A page in the real host asks for the system information report and shows desktop notifications. Run 1 has a
# stand-in notification service on a private session bus, which records every call and clicks the notification
# titled "Click me"; the page checks that its onNotificationClick hook gets the latest name. Run 2 has no
# service: the call answers false. This script checks the pages' results, that the report's id is the same in
# both runs, and from the service's record what the host sent: the texts cut to their lengths, the default
# action, and each notification withdrawn about 6 seconds after it was shown.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
mkdir -p "$work/bin"
fixture_app notification "$work/app"
service=$build/tests/lanternfold_notification_server
[ -x "$service" ] || { echo "FAIL: no $service (this test needs the GTK backend)" >&2; exit 1; }
pack_init "$work/app" "$work/notification.web"
build_app "$work/notification.web" "$work/bin/notification"

cat >"$work/run.sh" <<SH
set -u
run_app() {
  "$work/bin/notification" & app=\$!
  for _ in \$(seq 1 600); do kill -0 \$app 2>/dev/null || break; sleep 0.1; done
  if kill -0 \$app 2>/dev/null; then
    import -window root "$build/notification-page-\$1.png" 2>/dev/null || true
    kill \$app; echo "the program did not close itself (\$1)" >>"$work/timeout"
  fi
  wait \$app 2>/dev/null
}
"$service" "$work/service.log" --click "Click me" --click-delay-ms 400 & stand_in=\$!
for _ in \$(seq 1 100); do grep -q '"ready"' "$work/service.log" 2>/dev/null && break; sleep 0.1; done
echo service >"$work/bin/mode.txt"
run_app service
kill \$stand_in; wait \$stand_in 2>/dev/null
echo none >"$work/bin/mode.txt"
run_app none
exit 0
SH
# A private session bus of its own, even where a display (and a desktop's bus) already exists.
bash "$source/scripts/with-display.sh" dbus-run-session -- bash "$work/run.sh" >/dev/null 2>&1
[ ! -e "$work/timeout" ] || cat "$work/timeout"
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
ok = True
ids = {}
for mode, least in (("service", 11), ("none", 8)):
    try:
        raw = open(f"{work}/bin/results-{mode}.json", "rb").read()
    except OSError:
        print(f"FAIL: the page wrote no results in the {mode} run"); ok = False; continue
    results = json.loads(raw.lstrip(b"\xef\xbb\xbf").decode("utf-8"))
    for f in results["failed"]:
        print(f"FAIL ({mode}):", f["name"], "- got", json.dumps(f.get("actual")), "expected", json.dumps(f.get("expected")))
    print(f"page checks passed ({mode}):", results["passed"])
    ok = ok and not results["failed"] and results["passed"] >= least
    ids[mode] = results["id"]
if len(ids) == 2 and ids["service"] != ids["none"]:
    print("FAIL: uniqueSystemId differs between runs:", ids); ok = False

events = [json.loads(line) for line in open(f"{work}/service.log")]
notes = [e for e in events if e["event"] == "notify"]
summaries = [n["summary"] for n in notes]
if summaries != ["T" * 63, "Click me"]:
    print("FAIL: notifications shown:", summaries); ok = False
else:
    first, second = notes
    for n in notes:
        if not (n["app"].endswith(" Notification") and len(n["app"]) <= 127 and "default" in n["actions"]
                and n["timeout"] == 5000 and n["icon"] == "dialog-information"):
            print("FAIL: notification fields:", n); ok = False
    if first["body"] != "" or second["body"] != "B" * 255:
        print("FAIL: bodies:", len(first["body"]), len(second["body"])); ok = False
    clicks = [e for e in events if e["event"] == "click"]
    if [c["id"] for c in clicks] != [second["id"]]:
        print("FAIL: clicks:", clicks); ok = False
    strays = [e for e in events if e["event"] == "close" and e["id"] not in (first["id"], second["id"])]
    if strays:
        print("FAIL: close requests for notifications never shown:", strays); ok = False
    # The first is withdrawn by the host 6 s after it was shown. The clicked one was closed by the service at the
    # click (as desktops do), so withdrawing it later is not needed; if the host does, it is at 6 s too.
    for n in notes:
        closes = [e for e in events if e["event"] == "close" and e["id"] == n["id"]]
        after = [c["ms"] - n["ms"] for c in closes]
        if n is second and not after:
            print(f"notification {n['id']} closed by its click")
        elif len(after) != 1 or not 5500 <= after[0] <= 7500:
            print("FAIL: notification", n["id"], "withdrawn after (ms):", after); ok = False
        else:
            print(f"notification {n['id']} withdrawn after {after[0]} ms")
sys.exit(0 if ok else 1)
PY
[ ! -e "$work/timeout" ] || exit 1
echo "notification page e2e: ok"
