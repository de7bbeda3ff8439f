#!/usr/bin/env bash
# Fade-in smoothness: the longest UI-thread step while the main window fades in. The host traces every fade
# step with LANTERNFOLD_TRACE_TIME=1 ("[  1234.5 ms] FadeIn: step at E ms took D ms"); a step of other UI-thread
# work shows as a gap between two fade steps longer than their 16 ms period. Prints, for each run, the number of
# steps, the longest gap between steps, the longest gap less the period (the longest other step), the longest
# fade step itself and, as the bare baseline, the longest gap of a plain 16 ms sleep loop run right after, then
# the medians. Target: no step over 16 ms.
# Usage: tests/bench/fade_steps.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "$1" && pwd); runs=${2:-5}
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d); trap 'kill $(jobs -p) 2>/dev/null || true; [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache TMPDIR=$work/tmp
mkdir -p "$work/tmp"
# The demo app: a real page loading while the window fades in.
cp -r "$source/demo/app" "$work/app"
"$build/lanternfold-pack" build "$source/demo/demo.web" -o "$work/demo" --host "$build/lanternfold" >/dev/null

cat >"$work/measure.sh" <<SH
set -u
openbox >/dev/null 2>&1 & wm=\$!
sleep 0.5
for i in \$(seq 1 $runs); do
  rm -f "$work/trace.\$i"
  LANTERNFOLD_TRACE="$work/trace.\$i" LANTERNFOLD_TRACE_TIME=1 "$work/demo" & app=\$!
  for _ in \$(seq 1 100); do grep -q "FadeIn: step at [5-9][0-9][0-9] ms" "$work/trace.\$i" 2>/dev/null && break; sleep 0.1; done
  kill \$app; wait \$app 2>/dev/null
  # The bare baseline: a 16 ms sleep loop for as long as a fade, right after it; its longest gap is what the
  # machine's scheduling alone costs a 16 ms tick.
  python3 -c '
import time
t = [time.monotonic()]
for _ in range(32):
    time.sleep(0.016); t.append(time.monotonic())
print("%.1f" % (1000 * max(b - a for a, b in zip(t, t[1:]))))' >"$work/baseline.\$i"
done
kill \$wm 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/measure.sh" >/dev/null 2>&1
python3 - "$work" "$runs" <<'PY'
import re, statistics, sys
work, runs = sys.argv[1], int(sys.argv[2])
line = re.compile(r"^\[\s*([0-9.]+) ms\] FadeIn: step at (\d+) ms took ([0-9.e-]+) ms")
gaps, others, own, bare = [], [], [], []
for i in range(1, runs + 1):
    try:
        steps = [m.groups() for m in map(line.match, open("%s/trace.%d" % (work, i), errors="replace")) if m]
    except FileNotFoundError:
        steps = []
    if len(steps) < 2:
        print("run %d: no fade steps traced" % i); continue
    stamps = [float(s[0]) for s in steps]
    gap = max(b - a for a, b in zip(stamps, stamps[1:]))
    took = max(float(s[2]) for s in steps)
    baseline = float(open("%s/baseline.%d" % (work, i)).read())
    gaps.append(gap); others.append(max(0.0, gap - 16)); own.append(took); bare.append(baseline)
    print("run %d: %d steps, longest gap %.1f ms, longest other step %.1f ms, longest fade step %.3f ms; "
          "bare 16 ms ticker's longest gap %.1f ms" % (i, len(steps), gap, max(0.0, gap - 16), took, baseline))
if not gaps: sys.exit(1)
print("load average during the runs: %s" % open("/proc/loadavg").read().split()[0])
print("median of %d runs: longest gap %.1f ms, longest other step %.1f ms, longest fade step %.3f ms; "
      "bare ticker %.1f ms" % (len(gaps), statistics.median(gaps), statistics.median(others),
                                statistics.median(own), statistics.median(bare)))
PY
