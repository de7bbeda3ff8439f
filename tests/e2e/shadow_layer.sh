#!/usr/bin/env bash
# The drop shadow's layer in a real GTK widget tree under a display: it finds the web area wherever it lies,
# follows its moves and visibility, and lets go when the web area is destroyed (the ShadowLayer tests of
# lanternfold_paint_tests, which skip without a display; here they must run and pass).
set -euo pipefail
build=$(cd "$1" && pwd); source=$(cd "$2" && pwd)
tests=$build/tests/lanternfold_paint_tests
[ -x "$tests" ] || { echo "FAIL: no $tests (this test needs the GTK backend)" >&2; exit 1; }
out=$(mktemp); trap 'rm -f "$out"' EXIT
if ! "$source/scripts/with-display.sh" "$tests" --gtest_filter='ShadowLayer.*' --gtest_brief=0 >"$out" 2>&1; then
  cat "$out" >&2
  echo "FAIL: the shadow layer tests failed" >&2
  exit 1
fi
grep -q '\[  SKIPPED \]' "$out" && { cat "$out" >&2; echo "FAIL: the shadow layer tests were skipped" >&2; exit 1; }
grep -q '\[  PASSED  \] 2 tests' "$out" || { cat "$out" >&2; echo "FAIL: expected 2 shadow layer tests to pass" >&2; exit 1; }
echo "PASS: shadow layer"
