#!/usr/bin/env bash
# A page in the real host calls download, downloadFromUrl, fetchToBase64 and downloadBatch through window.web
# against a loopback HTTP server this script starts, checks each answer itself, writes its results to
# results.json beside the program and closes the program. This script checks the results and, from outside,
# what the calls left on disk.
set -euo pipefail
build=$(cd "$1" && pwd); source=$(cd "$2" && pwd)
work=$(mktemp -d); trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY
mkdir -p "$work/tmp" "$work/bin"
cp -r "$source/tests/fixtures/transfers/app" "$work/app"
"$build/lanternfold-pack" init "$work/app" -o "$work/transfers.web" >/dev/null
"$build/lanternfold-pack" build "$work/transfers.web" -o "$work/bin/transfers" --host "$build/lanternfold" >/dev/null

python3 "$source/tests/fixtures/transfers/server.py" "$work/bin/server.txt" &
for _ in $(seq 1 100); do [ -s "$work/bin/server.txt" ] && break; sleep 0.05; done
[ -s "$work/bin/server.txt" ] || { echo "FAIL: the loopback server did not start"; exit 1; }

cat >"$work/run.sh" <<SH
set -u
"$work/bin/transfers" & app=\$!
for _ in \$(seq 1 600); do kill -0 \$app 2>/dev/null || break; sleep 0.1; done
if kill -0 \$app 2>/dev/null; then
  import -window root "$build/transfers-page.png" 2>/dev/null || true
  kill \$app; echo "the program did not close itself" >"$work/timeout"
fi
wait \$app 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1
[ ! -e "$work/timeout" ] || echo "FAIL: $(cat "$work/timeout")"
[ -s "$work/bin/results.json" ] || { echo "FAIL: the page wrote no results"; exit 1; }
python3 - "$work/bin" <<'PY'
import json, os, sys
folder = sys.argv[1]
raw = open(folder + "/results.json", "rb").read()
results = json.loads(raw[3:].decode("utf-8"))
for f in results["failed"]:
    print("FAIL:", f["name"], "- got", json.dumps(f.get("actual")), "expected", json.dumps(f.get("expected")))
print("page checks passed:", results["passed"])
if results["failed"] or results["passed"] < 20:
    sys.exit(1)
assert open(folder + "/dl/batch/one.txt", "rb").read() == b"slow"
assert open(folder + "/dl/redirected.txt", "rb").read() == b"hello, world\n"
for name in ("two.txt", "three.txt", "x.txt", "y.txt"):
    assert not os.path.exists(folder + "/dl/batch/" + name), name
leftovers = [os.path.join(d, n) for d, _, names in os.walk(folder) for n in names if n.endswith(".part")]
assert not leftovers, leftovers
PY
[ ! -e "$work/timeout" ] || exit 1
echo "transfers page e2e: ok"
