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
# CPU time of a process and all its descendants so far, in milliseconds (the scheduler's nanosecond count of
# every thread).
tree_cpu_ms() {
  local all p t ns=0 spent
  all=\$(ps -e -o pid=,ppid= | awk -v root=\$1 '{ parent[\$1] = \$2 } END {
    for (p in parent) { q = p; while (q != root && q in parent && q != parent[q]) q = parent[q]; if (q == root) print p }
  }')
  for p in \$all; do
    for t in /proc/\$p/task/*/schedstat; do
      read -r spent _ <"\$t" 2>/dev/null && ns=\$(( ns + spent ))
    done
  done
  echo \$(( ns / 1000000 ))
}
# Waiting must not cost the measured program CPU time (the machine has two cores): the done-tests and the pause
# between them are shell builtins, so polling starts no process. The pause is a read with a time limit on a pipe
# that never carries data.
mkfifo "$work/never"; exec 4<>"$work/never"
pause() { read -r -t 0.002 -u 4 _ || true; }
# True once the trace holds the host's first completed navigation; reads only what was added since the last call.
trace_done() { # trace-file
  if [ -z "\${trace_open:-}" ]; then
    [ -e "\$1" ] || return 1
    exec 3<"\$1"; trace_open=1; partial=""
  fi
  local line
  while IFS= read -r line <&3; do
    line="\$partial\$line"; partial=""
    [[ \$line == "WVBrowser1NavigationCompleted: success"* ]] && return 0
  done
  partial="\$partial\$line" # a line still being written
  return 1
}
elapsed_ms() { # done-test command...
  local test=\$1; shift
  local t0 t1 cpu; t0=\$(date +%s%N)
  "\$@" >/dev/null 2>&1 4<&- & local pid=\$!
  for _ in \$(seq 1 3000); do eval "\$test" && break; pause; done
  t1=\$(date +%s%N)
  cpu=\$(tree_cpu_ms \$pid)
  kill \$pid 2>/dev/null; wait \$pid 2>/dev/null
  echo \$(( (t1 - t0) / 1000000 )) \$cpu
}
for i in \$(seq 0 $runs); do
  rm -f "$work/host.trace" "$work/bare.done"
  h=\$(LANTERNFOLD_TRACE="$work/host.trace" elapsed_ms "trace_done '$work/host.trace'" "$work/demo")
  b=\$(elapsed_ms "[ -s '$work/bare.done' ]" "$build/tests/bare_webkit" "file://$work/app/index.html" "$work/bare.done")
  # The first pair warms the caches and profiles and is not counted.
  [ "\$i" -eq 0 ] || echo "\$h \$b"
done >"$work/times"
SH
bash "$source/scripts/with-display.sh" bash "$work/measure.sh" >/dev/null 2>&1
python3 - "$work/times" <<'PY'
import statistics, sys
rows = [tuple(map(int, l.split())) for l in open(sys.argv[1]) if l.strip()]
for i, (h, hc, b, bc) in enumerate(rows, 1):
    print(f"run {i}: host {h} ms (CPU {hc} ms), bare engine {b} ms (CPU {bc} ms)")
med = lambda k: statistics.median(r[k] for r in rows)
print(f"median CPU: host {med(1):.0f} ms, bare engine {med(3):.0f} ms")
print(f"median: host {med(0):.0f} ms, bare engine {med(2):.0f} ms, ratio {med(0) / med(2):.2f}")
PY
