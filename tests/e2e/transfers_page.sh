#!/usr/bin/env bash
# A page in the real host calls download, downloadFromUrl, fetchToBase64 and downloadBatch through window.web
# against a loopback HTTP server this script starts, checks each answer itself, writes its results to
# results.json beside the program and closes the program. This script checks the results and, from outside,
# what the calls left on disk.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY
mkdir -p "$work/bin"
fixture_app transfers "$work/app"
pack_init "$work/app" "$work/transfers.web"
build_app "$work/transfers.web" "$work/bin/transfers"

python3 "$source/tests/fixtures/transfers/server.py" "$work/bin/server.txt" &
for _ in $(seq 1 100); do [ -s "$work/bin/server.txt" ] && break; sleep 0.05; done
[ -s "$work/bin/server.txt" ] || { echo "FAIL: the loopback server did not start"; exit 1; }

run_until_closed "$work/bin/transfers" 600 "$build/transfers-page.png"
[ ! -e "$work/timeout" ] || echo "FAIL: $(cat "$work/timeout")"
[ -s "$work/bin/results.json" ] || { echo "FAIL: the page wrote no results"; exit 1; }
has_bom "$work/bin/results.json" || { echo "FAIL: results.json has no byte-order mark"; exit 1; }
page_results "$work/bin/results.json" 20
python3 - "$work/bin" <<'PY'
import os, sys
folder = sys.argv[1]
assert open(folder + "/dl/batch/one.txt", "rb").read() == b"slow"
assert open(folder + "/dl/redirected.txt", "rb").read() == b"hello, world\n"
for name in ("two.txt", "three.txt", "x.txt", "y.txt"):
    assert not os.path.exists(folder + "/dl/batch/" + name), name
leftovers = [os.path.join(d, n) for d, _, names in os.walk(folder) for n in names if n.endswith(".part")]
assert not leftovers, leftovers
PY
[ ! -e "$work/timeout" ] || exit 1
echo "transfers page e2e: ok"
