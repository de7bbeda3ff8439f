#!/usr/bin/env bash
# A routed app (history.pushState to an address that names no file) reloaded at its deep address: with
# browser.spaFallback "True" the host answers that navigation with the home page, the address unchanged, while
# missing subresources keep their 404; with the key off (the default) the reload finds nothing.
set -euo pipefail
build=$(cd "$1" && pwd); source=$(cd "$2" && pwd)
work=$(mktemp -d); trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp
mkdir -p "$work/tmp"
fail() { echo "FAIL: $*" >&2; exit 1; }

for key in True False; do
  mkdir -p "$work/$key"
  cp -r "$source/tests/fixtures/spa/app" "$work/$key/app"
  "$build/lanternfold-pack" init "$work/$key/app" -o "$work/$key/spa.web" >/dev/null
  python3 - "$work/$key/spa.web" "$key" <<'PY'
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8-sig"))
d["project"]["browser"]["spaFallback"] = sys.argv[2]
json.dump(d, open(sys.argv[1], "w", encoding="utf-8"), indent=2)
PY
  mkdir -p "$work/$key/bin"
  "$build/lanternfold-pack" build "$work/$key/spa.web" -o "$work/$key/bin/spa" --host "$build/lanternfold" >/dev/null
done

cat >"$work/run.sh" <<SH
set -u
for key in True False; do
  "$work/\$key/bin/spa" & app=\$!
  # Without the fallback the page never comes back to close the program: a few seconds tell.
  for _ in \$(seq 1 \$([ \$key = True ] && echo 300 || echo 60)); do kill -0 \$app 2>/dev/null || break; sleep 0.1; done
  kill \$app 2>/dev/null
  wait \$app 2>/dev/null
done
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1

[ -s "$work/True/bin/spa.json" ] || fail "with the key on, the reload at the deep address did not come back to the app"
python3 - "$work/True/bin/spa.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1], encoding="utf-8-sig"))
expected = {"path": "/about/team", "missingScript": 404, "missingRoute": 404, "homeBySubresource": 200}
if r != expected:
    sys.exit("FAIL: got %r, expected %r" % (r, expected))
PY
[ ! -e "$work/False/bin/spa.json" ] || fail "with the key off, a deep address was answered with the home page"
echo "spa fallback e2e: ok"
