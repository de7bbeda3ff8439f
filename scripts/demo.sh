#!/usr/bin/env bash
# Installs what is needed, builds, packs the demo app in demo/ and runs it. Without a display the demo runs
# under Xvfb for a few seconds and a screenshot is written to out/demo.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
out=$root/out
mkdir -p "$out"
"$root/build/lanternfold-pack" build "$root/demo/demo.web" -o "$out/lanternfold-demo"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$out/lanternfold-demo"
fi

cat >"$out/.demo-run.sh" <<SH
set -u
"$out/lanternfold-demo" & app=\$!
sleep \${LANTERNFOLD_DEMO_SECONDS:-6}
import -window root "$out/demo.png"
kill \$app 2>/dev/null; wait \$app 2>/dev/null
exit 0
SH
bash "$root/scripts/with-display.sh" bash "$out/.demo-run.sh"
rm -f "$out/.demo-run.sh"
echo "demo: screenshot written to $out/demo.png"
