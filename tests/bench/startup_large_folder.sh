#!/usr/bin/env bash
# Start-up in a large folder: the packed demo started from a folder that holds 100,000 unrelated files (in
# nested folders, the way a Downloads or home folder does) against the same executable in an empty folder, runs
# interleaved in one display. Time from process start to the first completed navigation; prints each run, the
# medians and their ratio. Usage: tests/bench/startup_large_folder.sh BUILD_DIR [RUNS] [FILES]
set -euo pipefail
build=$(cd "$1" && pwd); runs=${2:-7}; files=${3:-100000}
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
mkdir -p "$work/empty" "$work/large"
"$build/lanternfold-pack" build "$source/demo/demo.web" -o "$work/empty/demo" --host "$build/lanternfold" >/dev/null
cp "$work/empty/demo" "$work/large/demo"
# 100 folders of 10 folders of 100 files (for the default count), none of them the app's.
python3 - "$work/large" "$files" <<'PY'
import os, sys
root, total = sys.argv[1], int(sys.argv[2])
made = 0
for a in range(100):
    for b in range(10):
        folder = os.path.join(root, f"folder{a:03}", f"sub{b}")
        os.makedirs(folder, exist_ok=True)
        for c in range(max(1, total // 1000)):
            if made == total: break
            open(os.path.join(folder, f"file{c:03}.txt"), "w").close()
            made += 1
PY

cat >"$work/measure.sh" <<SH2
set -u
work="$work"
source "$source/tests/bench/lib/startup_measure.sh"
for i in \$(seq 0 $runs); do
  rm -f "$work/empty.trace" "$work/large.trace"; trace_reset
  e=\$(LANTERNFOLD_TRACE="$work/empty.trace" elapsed_ms "trace_done '$work/empty.trace'" "$work/empty/demo")
  trace_reset
  l=\$(LANTERNFOLD_TRACE="$work/large.trace" elapsed_ms "trace_done '$work/large.trace'" "$work/large/demo")
  # The first pair warms the caches and profiles and is not counted.
  [ "\$i" -eq 0 ] || echo "\$e \$l"
done >"$work/times"
SH2
bash "$source/scripts/with-display.sh" bash "$work/measure.sh" >"$work/measure.log" 2>&1 || { cat "$work/measure.log"; exit 1; }
python3 - "$work/times" "$files" <<'PY'
import statistics, sys
rows = [tuple(map(int, l.split())) for l in open(sys.argv[1]) if l.strip()]
for i, (e, ec, l, lc) in enumerate(rows, 1):
    print(f"run {i}: empty folder {e} ms (CPU {ec} ms), {sys.argv[2]} files {l} ms (CPU {lc} ms)")
med = lambda k: statistics.median(r[k] for r in rows)
print(f"median: empty folder {med(0):.0f} ms, large folder {med(2):.0f} ms, ratio {med(2) / med(0):.2f}")
PY
