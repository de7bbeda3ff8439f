#!/usr/bin/env bash
# Start-up benchmark: time from process start to the first completed navigation of the demo app, for the packed
# host and for a bare WebKitGTK program loading the same files from disk, in one display, runs interleaved.
# Prints each run with the CPU time its process tree (UI, web and network processes) had used by then, the
# medians and the ratio of the median times. Usage: tests/bench/startup_ratio.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "$1" && pwd); runs=${2:-7}
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
cp -r "$source/demo/app" "$work/app"
"$build/lanternfold-pack" build "$source/demo/demo.web" -o "$work/demo" --host "$build/lanternfold" >/dev/null

cat >"$work/measure.sh" <<SH
set -u
work="$work"
source "$source/tests/bench/lib/startup_measure.sh"
for i in \$(seq 0 $runs); do
  rm -f "$work/host.trace" "$work/bare.done"; trace_reset
  h=\$(LANTERNFOLD_TRACE="$work/host.trace" elapsed_ms "trace_done '$work/host.trace'" "$work/demo")
  b=\$(elapsed_ms "[ -s '$work/bare.done' ]" "$build/tests/bare_webkit" "file://$work/app/index.html" "$work/bare.done")
  # The first pair warms the caches and profiles and is not counted.
  [ "\$i" -eq 0 ] || echo "\$h \$b"
done >"$work/times"
SH
bash "$source/scripts/with-display.sh" bash "$work/measure.sh" >"$work/measure.log" 2>&1 || { cat "$work/measure.log"; exit 1; }
python3 - "$work/times" <<'PY'
import statistics, sys
rows = [tuple(map(int, l.split())) for l in open(sys.argv[1]) if l.strip()]
for i, (h, hc, b, bc) in enumerate(rows, 1):
    print(f"run {i}: host {h} ms (CPU {hc} ms), bare engine {b} ms (CPU {bc} ms)")
med = lambda k: statistics.median(r[k] for r in rows)
print(f"median CPU: host {med(1):.0f} ms, bare engine {med(3):.0f} ms")
print(f"median: host {med(0):.0f} ms, bare engine {med(2):.0f} ms, ratio {med(0) / med(2):.2f}")
PY
