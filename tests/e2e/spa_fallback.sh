#!/usr/bin/env bash
# A routed app (history.pushState to an address that names no file) reloaded at its deep address: with
# browser.spaFallback "True" the host answers that navigation with the home page, the address unchanged, while
# missing subresources keep their 404; with the key off (the default) the reload finds nothing.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"

for key in True False; do
  mkdir -p "$work/$key"
  fixture_app spa "$work/$key/app"
  pack_init "$work/$key/app" "$work/$key/spa.web"
  edit_settings "$work/$key/spa.web" "$key" <<'PY'
p["browser"]["spaFallback"] = args[0]
PY
  mkdir -p "$work/$key/bin"
  build_app "$work/$key/spa.web" "$work/$key/bin/spa"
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
