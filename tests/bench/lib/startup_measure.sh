# Shared by the start-up benchmarks: timing a program from its start to a done-test, without the waiting costing
# the measured program CPU time. Sourced inside the measuring display; needs $work (a scratch folder).

# CPU time of a process and all its descendants so far, in milliseconds (the scheduler's nanosecond count of
# every thread).
tree_cpu_ms() {
  local all p t ns=0 spent
  all=$(ps -e -o pid=,ppid= | awk -v root=$1 '{ parent[$1] = $2 } END {
    for (p in parent) { q = p; while (q != root && q in parent && q != parent[q]) q = parent[q]; if (q == root) print p }
  }')
  for p in $all; do
    for t in /proc/$p/task/*/schedstat; do
      read -r spent _ <"$t" 2>/dev/null && ns=$(( ns + spent ))
    done
  done
  echo $(( ns / 1000000 ))
}
# Waiting must not cost the measured program CPU time (the machine has two cores): the done-tests and the pause
# between them are shell builtins, so polling starts no process. The pause is a read with a time limit on a pipe
# that never carries data.
mkfifo "$work/never"; exec 4<>"$work/never"
pause() { read -r -t 0.002 -u 4 _ || true; }
# True once the trace holds the host's first completed navigation; reads only what was added since the last call.
# Call trace_reset before each run.
trace_reset() { [ -z "${trace_open:-}" ] || exec 3<&-; trace_open=""; partial=""; }
trace_done() { # trace-file
  if [ -z "${trace_open:-}" ]; then
    [ -e "$1" ] || return 1
    exec 3<"$1"; trace_open=1; partial=""
  fi
  local line
  while IFS= read -r line <&3; do
    line="$partial$line"; partial=""
    [[ $line == "WVBrowser1NavigationCompleted: success"* ]] && return 0
  done
  partial="$partial$line" # a line still being written
  return 1
}
# Starts the command, waits until the done-test holds (at most 6 s), prints the milliseconds that took and the
# CPU time the command's process tree had used by then, and ends the command.
elapsed_ms() { # done-test command...
  local test=$1; shift
  local t0 t1 cpu; t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 4<&- & local pid=$!
  for _ in $(seq 1 3000); do eval "$test" && break; pause; done
  t1=$(date +%s%N)
  cpu=$(tree_cpu_ms $pid)
  kill $pid 2>/dev/null; wait $pid 2>/dev/null
  echo $(( (t1 - t0) / 1000000 )) $cpu
}
