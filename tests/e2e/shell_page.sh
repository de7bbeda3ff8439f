#!/usr/bin/env bash
# A page in the real host runs commands through web.shell.command (one of them into the 30-second limit while
# the page's other calls are answered) and a registry write/read/delete cycle, checks each answer itself and
# writes its results to results.json beside the program, then closes the program. This script checks the
# results and, from outside, that the limit ended the long command's processes and what the registry file holds.
set -euo pipefail
build=$(cd "$1" && pwd); source=$(cd "$2" && pwd)
work=$(mktemp -d); trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp
mkdir -p "$work/tmp" "$work/bin"
cp -r "$source/tests/fixtures/shell/app" "$work/app"
"$build/lanternfold-pack" init "$work/app" -o "$work/shell.web" >/dev/null
"$build/lanternfold-pack" build "$work/shell.web" -o "$work/bin/shell" --host "$build/lanternfold" >/dev/null

cat >"$work/run.sh" <<SH
set -u
"$work/bin/shell" & app=\$!
for _ in \$(seq 1 900); do kill -0 \$app 2>/dev/null || break; sleep 0.1; done
if kill -0 \$app 2>/dev/null; then
  kill \$app; echo "the program did not close itself" >"$work/timeout"
fi
wait \$app 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1
[ ! -e "$work/timeout" ] || echo "FAIL: $(cat "$work/timeout")"
[ -s "$work/bin/results.json" ] || { echo "FAIL: the page wrote no results"; exit 1; }
status=0
python3 - "$work" <<'PY' || status=1
import json, os, sys
work = sys.argv[1]
raw = open(work + "/bin/results.json", "rb").read()
results = json.loads(raw[3:].decode("utf-8") if raw.startswith(b"\xef\xbb\xbf") else raw.decode("utf-8"))
for f in results["failed"]:
    print("FAIL:", f["name"], "- got", json.dumps(f.get("actual")), "expected", json.dumps(f.get("expected")))
print("page checks passed:", results["passed"])
store = json.load(open(work + "/config/Quillmoor/Lanternfold/registry.json"))
assert "LanternfoldE2E" not in json.dumps(store), "the deleted key is still in the store"
if results["failed"] or results["passed"] < 24:
    sys.exit(1)
PY
# The limit ended the long command's whole group: its background "sleep 45" is gone (or a zombie).
pid=$(cat "$work/bin/long.pid" 2>/dev/null || echo "")
if [ -z "$pid" ]; then echo "FAIL: the long command wrote no pid"; status=1
elif [ -e /proc/$pid ] && [ "$(awk '{print $3}' /proc/$pid/stat 2>/dev/null)" != Z ]; then
  echo "FAIL: the timed-out command's child outlived the limit"; kill "$pid" 2>/dev/null; status=1
fi
[ ! -e "$work/timeout" ] || exit 1
[ $status -eq 0 ] || exit 1
echo "shell page e2e: ok"
