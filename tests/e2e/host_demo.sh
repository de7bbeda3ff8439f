#!/usr/bin/env bash
# The packed demo app in the real host: every resource is served from the packed executable (the page checks
# style sheet, scripts, enciphered script, bridge, image, font, fetch() and audio itself), a missing file gets
# 404, the client script and browser.javascript run before the page's own scripts, browser.javascript2 at DOM
# ready and browser.javascript3 at completion, and the caption follows the page title (titleType "1").
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
cp -r "$source/demo/app" "$work/app"
cp "$source/demo/demo.web" "$work/demo.web"
edit_settings "$work/demo.web" <<'PY'
b = p["browser"]
b["javascript"] = "window.__lf = ['start:' + typeof window.web + ':' + document.readyState];"
b["javascript2"] = "window.__lf.push('dom');"
b["javascript3"] = ("window.__lf.push('done');"
                    "fetch('missing.txt').then(function (r) { window.__lf.push('missing:' + r.status); });"
                    "setTimeout(function () { document.title = 'E2E|' + window.__lf.join(',') + '|' + document.title; }, 2500);")
p["titleType"] = "1"
PY
build_app "$work/demo.web" "$work/demo"

cat >"$work/run.sh" <<SH
set -u
LANTERNFOLD_TRACE="$work/trace" "$work/demo" & app=\$!
for _ in \$(seq 1 150); do
  xwininfo -root -tree 2>/dev/null | grep -q 'E2E|' && break
  sleep 0.1
done
xwininfo -root -tree | grep -o '"E2E|[^"]*"' >"$work/caption" || true
import -window root "$build/host-demo.png" 2>/dev/null || true
kill \$app; wait \$app 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1
caption=$(cat "$work/caption" 2>/dev/null || true)
echo "caption: $caption"
expected='"E2E|start:object:loading,dom,done,missing:404|Lanternfold demo: 8 checks passed"'
[ "$caption" = "$expected" ] || { echo "FAIL: expected caption $expected"; exit 1; }
for f in index.html css/style.css img/lantern.png js/secret.js js/app.js fonts/DejaVuSerif-Bold.ttf data/items.json \
         media/chime.wav; do
  grep -q "^SUCCESS: Served .* $f (" "$work/trace" || { echo "FAIL: $f not served from the store"; exit 1; }
done
grep -q "missing.txt" "$work/trace" || { echo "FAIL: the missing file was not asked of the server"; exit 1; }
echo "host demo e2e: ok"
