#!/usr/bin/env bash
# A page in the real host calls every function of web.files, web.directory and web.variables through
# window.web, checks each answer itself and writes its results to results.json beside the program, then closes
# the program through the bridge. This script checks the results and, from outside, what the calls left on disk.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
mkdir -p "$work/bin"
fixture_app bridge "$work/app"
pack_init "$work/app" "$work/bridge.web"
build_app "$work/bridge.web" "$work/bin/bridge"

run_until_closed "$work/bin/bridge" 600 "$build/bridge-page.png"
[ ! -e "$work/timeout" ] || echo "FAIL: $(cat "$work/timeout")"
[ -s "$work/bin/results.json" ] || { echo "FAIL: the page wrote no results"; exit 1; }
has_bom "$work/bin/results.json" || { echo "FAIL: results.json has no byte-order mark"; exit 1; }
page_results "$work/bin/results.json" 60
python3 - "$work/bin" <<'PY'
import sys
folder = sys.argv[1]
text = open(folder + "/out/a/b/text.txt", "rb").read()
assert text.startswith(b"\xef\xbb\xbf") and "Grüße".encode() in text, "text file is not BOM + UTF-8"
saved = open(folder + "/out/vars/saved.txt", "rb").read()
assert saved.startswith(b"\xef\xbb\xbf# Lanternfold Variables File\r\n# Generated: "), saved[:60]
lines = saved[3:].decode("utf-8").split("\r\n")
# A value with a line break makes the file use escapes, named in a comment line, so it loads back as saved.
assert lines[2] == "# Variable Count: 5" and lines[3] == "# Escapes: backslash" and lines[4] == "", lines[:5]
assert lines[5:10] == ["Color=red", "color=blue", "zero=", 'odd=say "hi" \\\\ back/slash', "broken=line one\\nnext"], lines
assert saved.endswith(b"\r\n")
assert open(folder + "/out/x/packed.txt").read() == "Packed text, extracted by the page.\n"
PY
[ ! -e "$work/timeout" ] || exit 1
echo "bridge page e2e: ok"
