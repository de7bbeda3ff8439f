#!/usr/bin/env bash
# A page in the real host calls every function of web.files, web.directory and web.variables through
# window.web, checks each answer itself and writes its results to results.json beside the program, then closes
# the program through the bridge. This script checks the results and, from outside, what the calls left on disk.
set -euo pipefail
build=$(cd "$1" && pwd); source=$(cd "$2" && pwd)
work=$(mktemp -d); trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp
mkdir -p "$work/tmp" "$work/bin"
cp -r "$source/tests/fixtures/bridge/app" "$work/app"
"$build/lanternfold-pack" init "$work/app" -o "$work/bridge.web" >/dev/null
"$build/lanternfold-pack" build "$work/bridge.web" -o "$work/bin/bridge" --host "$build/lanternfold" >/dev/null

cat >"$work/run.sh" <<SH
set -u
"$work/bin/bridge" & app=\$!
for _ in \$(seq 1 600); do kill -0 \$app 2>/dev/null || break; sleep 0.1; done
if kill -0 \$app 2>/dev/null; then
  import -window root "$build/bridge-page.png" 2>/dev/null || true
  kill \$app; echo "the program did not close itself" >"$work/timeout"
fi
wait \$app 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1
[ ! -e "$work/timeout" ] || echo "FAIL: $(cat "$work/timeout")"
[ -s "$work/bin/results.json" ] || { echo "FAIL: the page wrote no results"; exit 1; }
python3 - "$work/bin" <<'PY'
import json, sys
folder = sys.argv[1]
raw = open(folder + "/results.json", "rb").read()
assert raw.startswith(b"\xef\xbb\xbf"), "results.json has no byte-order mark"
results = json.loads(raw[3:].decode("utf-8"))
for f in results["failed"]:
    print("FAIL:", f["name"], "- got", json.dumps(f.get("actual")), "expected", json.dumps(f.get("expected")))
print("page checks passed:", results["passed"])
if results["failed"] or results["passed"] < 60:
    sys.exit(1)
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
