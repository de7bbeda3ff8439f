#!/usr/bin/env bash
# A page in the real host runs commands through web.shell.command (one of them into the 30-second limit while
# the page's other calls are answered) and a registry write/read/delete cycle, checks each answer itself and
# writes its results to results.json beside the program, then closes the program. This script checks the
# results and, from outside, that the limit ended the long command's processes and what the registry file holds.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
mkdir -p "$work/bin"
fixture_app shell "$work/app"
pack_init "$work/app" "$work/shell.web"
build_app "$work/shell.web" "$work/bin/shell"

run_until_closed "$work/bin/shell" 900
[ ! -e "$work/timeout" ] || echo "FAIL: $(cat "$work/timeout")"
[ -s "$work/bin/results.json" ] || { echo "FAIL: the page wrote no results"; exit 1; }
status=0
page_results "$work/bin/results.json" 24 || status=1
python3 - "$work" <<'PY' || status=1
import json, sys
store = json.load(open(sys.argv[1] + "/config/Quillmoor/Lanternfold/registry.json"))
assert "LanternfoldE2E" not in json.dumps(store), "the deleted key is still in the store"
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
