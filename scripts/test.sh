#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test:
#   1. the normal build: unit tests (core and headless window logic) and end-to-end tests under a display;
#   2. the ASan/UBSan build: unit tests with leak checking, end-to-end tests of the real host;
#   3. the libFuzzer targets (clang), each for a bounded time.
# Ends with one summary line "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --no-build || exit 1
jobs=$(nproc)
passed=0; failed=0; status=0

run_ctest() { # build-dir label-args...
  local dir=$1; shift
  local log; log=$(mktemp)
  (cd "$dir" && ctest --output-on-failure -j"$jobs" "$@") 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line; line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n1)
  if [ -n "$line" ]; then
    local total fail
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    fail=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - fail)); failed=$((failed + fail))
  fi
  rm -f "$log"
  [ "$rc" -eq 0 ] || status=1
}

build() { # dir cmake-args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null && cmake --build "$dir" -j"$jobs"
}

echo "== normal build"
if build "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  run_ctest "$root/build" -L 'unit|e2e'
else
  status=1; failed=$((failed + 1))
fi

echo "== ASan/UBSan build (unit and end-to-end tests)"
if build "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DLANTERNFOLD_SANITIZE=ON -DLANTERNFOLD_GTK=ON \
     -DLANTERNFOLD_BENCH=OFF; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest "$root/build-asan" -L unit
  # The real host under the sanitizers. Leaks are not checked here: GTK, fontconfig and WebKit keep process-wide
  # caches to the end, and many of these tests end the program with a signal. Every report any process writes
  # (the host, the packager, the helpers; often with their output discarded by the test) lands in one folder,
  # and any report fails the stage.
  reports=$(mktemp -d)
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:log_path=$reports/asan \
  UBSAN_OPTIONS=print_stacktrace=1:log_path=$reports/ubsan run_ctest "$root/build-asan" -L e2e
  if [ -n "$(ls -A "$reports")" ]; then
    echo "sanitizer reports from the end-to-end tests:"
    for report in "$reports"/*; do echo "--- $(basename "$report")"; head -n 60 "$report"; done
    status=1; failed=$((failed + 1))
  fi
  rm -rf "$reports"
else
  status=1; failed=$((failed + 1))
fi

echo "== fuzz targets (libFuzzer, ${LANTERNFOLD_FUZZ_SECONDS:-30}s each)"
if build "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
     -DLANTERNFOLD_FUZZ=ON -DLANTERNFOLD_FUZZ_SECONDS="${LANTERNFOLD_FUZZ_SECONDS:-30}"; then
  run_ctest "$root/build-fuzz" -L fuzz
else
  status=1; failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
exit $status
