#!/usr/bin/env bash
# A page in the real host drives web.browser and web.styles: it reads the address and title, sets and reads the
# zoom (text and number) and the user agent (which the next page then sends), reloads with and without the
# cache, navigates, goes back, forward and home, and has refused style switches answered. Then it switches to
# the built-in style: the program ends and starts again in that style at the same address, where the page
# loads a style file, and the program restarts once more, again at that address. The application is
# single-instance, so each restarted process must not hand over to the one that is ending. Each life of the
# page writes its checks beside the program; the last closes the program.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
export HOME=$work/home LC_ALL=C.UTF-8
mkdir -p "$work/bin" "$work/home"
fixture_app styles "$work/app"
pack_init "$work/app" "$work/styles.web"
edit_settings "$work/styles.web" <<'PY'
p.setdefault("compiler", {})["oneInstance"] = "True"
PY
build_app "$work/styles.web" "$work/bin/styles"
# The style files the page loads, beside the program: one that parses and one that does not.
printf 'window { background-color: #203040; }\n' >"$work/bin/mine.css"
printf 'window { background-color: ; }\n}}{{\n' >"$work/bin/broken.css"

cat >"$work/run.sh" <<SH
set -u
# Its own process group, which the restarted instances inherit: whatever is left at the end is stopped.
setsid "$work/bin/styles" & first=\$!
for _ in \$(seq 1 900); do
  [ -e "$work/bin/life3.json" ] || [ -e "$work/bin/error.json" ] || { sleep 0.1; continue; }
  break
done
# The last life closes the program itself (its engine's helper processes end with it).
running() { pgrep -g \$first -x styles >/dev/null; }
for _ in \$(seq 1 100); do running || break; sleep 0.1; done
if running; then
  import -window root "$build/page-styles.png" 2>/dev/null || true
  echo "the program did not close itself" >"$work/timeout"
fi
kill -- -\$first 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1
[ ! -e "$work/timeout" ] || echo "FAIL: $(cat "$work/timeout")"
python3 - "$work/bin" <<'PY'
import json, os, sys
folder = sys.argv[1]
failed, passed = [], 0
for life, least in (("life1", 30), ("life2", 3), ("life3", 1), ("error", 0)):
    path = os.path.join(folder, life + ".json")
    if not os.path.exists(path):
        if life != "error":
            failed.append(life + ".json was not written")
        continue
    results = json.loads(open(path, "rb").read().decode("utf-8-sig"))
    if len(results) < least:
        failed.append("%s: %d checks, expected at least %d" % (life, len(results), least))
    for r in results:
        if r["ok"]:
            passed += 1
        else:
            failed.append("%s: %s - got %s expected %s" % (life, r["name"], json.dumps(r["actual"]),
                                                            json.dumps(r["expected"])))
for f in failed:
    print("FAIL:", f)
print("page checks passed:", passed)
sys.exit(1 if failed else 0)
PY
[ ! -e "$work/timeout" ] || exit 1
echo "page styles e2e: ok"
