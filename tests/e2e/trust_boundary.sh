#!/usr/bin/env bash
# The trust boundary in the real host, with a loopback web server as the foreign site: the packaged page keeps
# its bridge; a foreign frame inside it and a foreign top-level page reached from it get no entry points, no
# injected scripts and no answers, cannot write through the host, and cannot read the application folder; the
# mapped folder does not lead out through a link; a call left open when the page leaves is not answered in the
# foreign page.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
mkdir -p "$work/bin"
fail() { echo "FAIL: $*" >&2; [ -f "$work/trace.txt" ] && grep -E 'not one of|dropped|not run' "$work/trace.txt" >&2; exit 1; }

python3 "$source/tests/fixtures/trust/server.py" "$source/tests/fixtures/trust/foreign" "$work/port" \
  "$work/reports.txt" &
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the foreign site did not start"
port=$(cat "$work/port")

fixture_app trust "$work/app"
sed -i "s/@PORT@/$port/" "$work/app/app.js"
pack_init "$work/app" "$work/trust.web"
build_app "$work/trust.web" "$work/bin/trust"
echo "secret of the application folder" >"$work/bin/secret.txt"
ln -s /etc "$work/bin/link-out"

cat >"$work/run.sh" <<SH
set -u
"$work/bin/trust" & app=\$!
# Two reports (the frame's and the foreign page's), then a moment for anything late to land.
for _ in \$(seq 1 450); do
  [ "\$(wc -l <"$work/reports.txt" 2>/dev/null || echo 0)" -ge 2 ] && break
  kill -0 \$app 2>/dev/null || break
  sleep 0.1
done
sleep 1
import -window root "$build/trust-boundary.png" 2>/dev/null || true
kill \$app 2>/dev/null; wait \$app 2>/dev/null
exit 0
SH
LANTERNFOLD_TRACE="$work/trace.txt" bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1

[ -s "$work/bin/out/app.json" ] || fail "the packaged page wrote no results (its bridge does not work)"
[ -s "$work/reports.txt" ] || fail "no foreign document reported"
python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]
app = json.load(open(work + "/bin/out/app.json", encoding="utf-8-sig"))
errors = []
def expect(what, ok):
    if not ok: errors.append(what)
expect("the packaged page's bridge works: %r" % app, app.get("bridge") is True and app.get("bridgeAfterFrame") is True)
expect("the packaged page reads the mapped folder: %r" % app.get("secret"), app.get("secret") == "secret of the application folder")
expect("a link out of the application folder is not followed: %r" % app.get("linkOut"), app.get("linkOut") in ("status 404", "status 403", "failed"))
reports = [json.loads(line) for line in open(work + "/reports.txt") if line.strip()]
kinds = {("frame" if r["framed"] else "top"): r for r in reports}
expect("both foreign documents reported: %r" % sorted(kinds), set(kinds) == {"frame", "top"})
for kind, r in kinds.items():
    expect(kind + " has no entry points: %r" % r, r["webview"] == "undefined" and r["web"] == "undefined" and r["lateWeb"] == "undefined")
    expect(kind + " sees no message handlers of the host: %r" % r["handlers"], r["handlers"] == [])
    for address, outcome in r["reads"].items():
        expect("%s cannot read %s (%s)" % (kind, address, outcome), outcome != "read")
expect("the frame cannot reach the page's entry points: %r" % kinds.get("frame", {}).get("parent"), kinds.get("frame", {}).get("parent") == "blocked")
for name in ("pwned-frame.txt", "pwned-top.txt", "pwned-top-web.txt"):
    expect("nothing written by a foreign document: " + name, not os.path.exists(os.path.join(work, "bin", name)))
if errors:
    print("\n".join("FAIL: " + e for e in errors)); sys.exit(1)
print("foreign documents checked:", ", ".join(sorted(kinds)))
PY
grep -q "not one of the application's own documents" "$work/trace.txt" || fail "the host did not trace the foreign document"
echo "trust boundary e2e: ok"
