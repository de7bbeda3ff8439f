#!/usr/bin/env bash
# What real web apps need, in the real host: requests that page script makes by file:/// address (fetch, a
# Request object, XMLHttpRequest, classic and module workers with importScripts and fetch inside, dynamic
# import(), a script element) reach the packaged files, ReadableStream async iteration behaves as the Streams
# standard says (early return cancels and releases the lock, preventCancel keeps the stream, errors propagate), and
# document.cookie works with the usual attribute rules, its persistent cookies surviving a restart.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
mkdir -p "$work/bin"
fixture_app webapp "$work/app"
pack_init "$work/app" "$work/webapp.web"
build_app "$work/webapp.web" "$work/bin/webapp"
# Nothing beside the program: every answer must come from the packaged files.
cat >"$work/run.sh" <<SH
set -u
"$work/bin/webapp" & app=\$!
for _ in \$(seq 1 600); do kill -0 \$app 2>/dev/null || break; sleep 0.1; done
if kill -0 \$app 2>/dev/null; then
  import -window root "$build/webapp-requests.png" 2>/dev/null || true
  kill \$app; echo "the program did not close itself" >"$work/timeout"
fi
wait \$app 2>/dev/null
# A second start: what the first one left in the profile (cookies).
"$work/bin/webapp" & app=\$!
for _ in \$(seq 1 300); do kill -0 \$app 2>/dev/null || break; sleep 0.1; done
kill \$app 2>/dev/null && echo "the second start did not close itself" >"$work/timeout"
wait \$app 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1
[ ! -e "$work/timeout" ] || echo "FAIL: $(cat "$work/timeout")"
[ -s "$work/bin/results.json" ] || { echo "FAIL: the page wrote no results"; exit 1; }
python3 - "$work/bin/results.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1], encoding="utf-8-sig"))
failed = {k: v for k, v in results.items() if not v["ok"]}
for name, r in failed.items():
    print("FAIL:", name, "- got", json.dumps(r["actual"]), "expected", json.dumps(r["expected"]))
print("page checks passed:", len(results) - len(failed), "of", len(results))
sys.exit(1 if failed or len(results) < 17 else 0)
PY
[ -s "$work/bin/cookies-second.json" ] || { echo "FAIL: the second start wrote no cookie results"; exit 1; }
python3 - "$work/bin/cookies-second.json" <<'PY'
import json, sys
for name, r in json.load(open(sys.argv[1], encoding="utf-8-sig")).items():
    if not r["ok"]:
        sys.exit("FAIL: %s - got %r expected %r" % (name, r["actual"], r["expected"]))
print("cookies persisted across starts")
PY
[ ! -e "$work/timeout" ] || exit 1
echo "web app requests e2e: ok"
