#!/usr/bin/env bash
# Start-up benchmark: time from process start to the first completed navigation of the demo app, for the packed
# host and for a bare WebKitGTK program loading the same files from disk, in one display, runs interleaved.
# Prints each run, the medians and their ratio. Usage: tests/bench/startup_ratio.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "$1" && pwd); runs=${2:-7}
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
cp -r "$source/demo/app" "$work/app"
"$build/lanternfold-pack" build "$source/demo/demo.web" -o "$work/demo" --host "$build/lanternfold" >/dev/null

cat >"$work/measure.sh" <<SH
set -u
elapsed_ms() { # done-test command...
  local test=\$1; shift
  local t0 t1; t0=\$(date +%s%N)
  "\$@" >/dev/null 2>&1 & local pid=\$!
  for _ in \$(seq 1 3000); do eval "\$test" && break; sleep 0.002; done
  t1=\$(date +%s%N)
  kill \$pid 2>/dev/null; wait \$pid 2>/dev/null
  echo \$(( (t1 - t0) / 1000000 ))
}
for i in \$(seq 0 $runs); do
  rm -f "$work/host.trace" "$work/bare.done"
  h=\$(LANTERNFOLD_TRACE="$work/host.trace" elapsed_ms "grep -q '^WVBrowser1NavigationCompleted: success' '$work/host.trace' 2>/dev/null" "$work/demo")
  b=\$(elapsed_ms "[ -s '$work/bare.done' ]" "$build/tests/bare_webkit" "file://$work/app/index.html" "$work/bare.done")
  # The first pair warms the caches and profiles and is not counted.
  [ "\$i" -eq 0 ] || echo "\$h \$b"
done >"$work/times"
SH
bash "$source/scripts/with-display.sh" bash "$work/measure.sh" >/dev/null 2>&1
python3 - "$work/times" <<'PY'
import statistics, sys
rows = [tuple(map(int, l.split())) for l in open(sys.argv[1]) if l.strip()]
for i, (h, b) in enumerate(rows, 1):
    print(f"run {i}: host {h} ms, bare engine {b} ms")
mh = statistics.median(h for h, _ in rows)
mb = statistics.median(b for _, b in rows)
print(f"median: host {mh:.0f} ms, bare engine {mb:.0f} ms, ratio {mh / mb:.2f}")
PY
