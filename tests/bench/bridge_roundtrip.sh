#!/usr/bin/env bash
# Bridge round trips in the real engine: a packed page makes 10,000 sequential and 10,000 concurrent
# web.variables.getVar calls through the host; tests/bench/bare_bridge does the same over a minimal promise
# bridge (script messages + script evaluation). Runs both RUNS times in one display and prints calls per second
# and the medians. With BASELINE_HOST (another build's lanternfold executable), the same page packed into that host
# runs in the same rounds, so two versions of the host are compared side by side.
# Usage: tests/bench/bridge_roundtrip.sh BUILD_DIR [RUNS] [BASELINE_HOST]
set -euo pipefail
build=$(cd "$1" && pwd); runs=${2:-3}; baseline=${3:-}
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
mkdir -p "$work/bin"
cp -r "$source/tests/fixtures/bridge/app" "$work/app"
"$build/lanternfold-pack" init "$work/app" -o "$work/bridge.web" >/dev/null
python3 - "$work/bridge.web" <<'PY'
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8-sig"))
d["project"]["homePage"] = "bench.html"
json.dump(d, open(sys.argv[1], "w", encoding="utf-8"), indent=2)
PY
"$build/lanternfold-pack" build "$work/bridge.web" -o "$work/bin/bridge" --host "$build/lanternfold" >/dev/null
if [ -n "$baseline" ]; then
  mkdir -p "$work/base"
  "$build/lanternfold-pack" build "$work/bridge.web" -o "$work/base/bridge" --host "$baseline" >/dev/null
fi

cat >"$work/measure.sh" <<SH
set -u
for i in \$(seq 1 $runs); do
  rm -f "$work/bin/bench.json" "$work/base/bench.json" "$work/bare.json" "$work/trace"
  LANTERNFOLD_TRACE="$work/trace" timeout 120 "$work/bin/bridge" >/dev/null 2>&1
  timeout 120 "$build/tests/bare_bridge" 10000 "$work/bare.json" >/dev/null 2>&1
  host_us=\$(grep -o 'bridge: [0-9]* messages, [0-9.]* us' "$work/trace" 2>/dev/null | grep -o '[0-9.]* us' | cut -d' ' -f1)
  base="{}"
  if [ -n "$baseline" ]; then
    timeout 120 "$work/base/bridge" >/dev/null 2>&1
    base=\$(tail -c +4 "$work/base/bench.json" 2>/dev/null || echo '{}')
  fi
  echo "\$(tail -c +4 "$work/bin/bench.json" 2>/dev/null) \$(cat "$work/bare.json" 2>/dev/null) {\"hostUs\": \${host_us:-0}} \$base"
done >"$work/results"
SH
bash "$source/scripts/with-display.sh" bash "$work/measure.sh" >/dev/null 2>&1
python3 - "$work/results" <<'PY'
import json, re, statistics, sys
rows = []
for line in open(sys.argv[1]):
    parts = re.findall(r"\{[^{}]*\}", line)
    if len(parts) != 4:
        print("incomplete run:", line.strip()); continue
    host, bare, own, base = (json.loads(p) for p in parts)
    if host.get("errors"):
        print("host errors:", host["errors"]); continue
    rate = lambda r, k: r["calls"] / r[k] * 1000
    has_base = "calls" in base
    row = (rate(host, "sequentialMs"), rate(host, "concurrentMs"), rate(bare, "sequentialMs"), rate(bare, "concurrentMs"),
           own["hostUs"], rate(base, "sequentialMs") if has_base else 0, rate(base, "concurrentMs") if has_base else 0)
    rows.append(row)
    print("host: %6.0f sequential/s %7.0f concurrent/s (host time %.1f us per call) | "
          "bare bridge: %6.0f sequential/s %7.0f concurrent/s" % (row[0], row[1], row[4], row[2], row[3]) +
          (" | baseline host: %6.0f sequential/s %7.0f concurrent/s" % (row[5], row[6]) if has_base else ""))
if not rows:
    sys.exit("no complete run")
m = [statistics.median(r[i] for r in rows) for i in range(7)]
print("median host: %.0f sequential/s, %.0f concurrent/s, host time %.1f us per call; "
      "bare bridge: %.0f sequential/s, %.0f concurrent/s" % (m[0], m[1], m[4], m[2], m[3]))
if m[5]:
    print("median baseline host: %.0f sequential/s, %.0f concurrent/s; this host / baseline: %.2f x sequential, "
          "%.2f x concurrent" % (m[5], m[6], m[0] / m[5], m[1] / m[6]))
PY
