#!/usr/bin/env bash
# lanternfold-pack run and desktop-entry against the real host: a workspace runs unpacked and shows its page
# (its caption follows the page title); with --watch an edited file is seen by the page within a second (the
# edit-to-caption times are printed); a packed app started with the run request in its environment shows its
# own pages; the windows' WM_CLASS is the StartupWMClass of the desktop entry; run refuses a packed host.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
pack=$build/lanternfold-pack

# The app to run, and a packed copy of it whose message differs.
setup() { # folder workspace message
  fixture_app devrun "$1"
  printf '%s\n' "$3" >"$1/msg.txt"
  pack_init "$1" "$2"
  edit_settings "$2" <<'PY'
p["titleType"] = "1"
PY
}
setup "$work/app" "$work/app.web" first
setup "$work/other" "$work/other.web" packed
mkdir -p "$work/bin"
build_app "$work/other.web" "$work/bin/packed"

# run checks the workspace and the host before starting anything.
out=$("$pack" run "$work/app.web" --host "$work/bin/packed" 2>&1) && fail "run accepted a packed host"
grep -q "is a packed app" <<<"$out" || fail "run on a packed host said: $out"
out=$("$pack" run "$work/nothing.web" --host "$build/lanternfold" 2>&1) && fail "run accepted a missing workspace"
grep -q "nothing.web" <<<"$out" || fail "run on a missing workspace said: $out"

class_of() { python3 - "$1" <<'PY'
import json, re, sys
d = json.load(open(sys.argv[1], encoding="utf-8-sig"))
print("lanternfold-" + re.sub(r"[^0-9a-z]", "", d["project"]["guid"].lower()))
PY
}
app_class=$(class_of "$work/app.web"); packed_class=$(class_of "$work/other.web")
"$pack" desktop-entry "$work/bin/packed" >/dev/null
grep -qx "StartupWMClass=$packed_class" "$XDG_DATA_HOME/applications/$packed_class.desktop" ||
  fail "the desktop entry does not name the class $packed_class"

cat >"$work/run.sh" <<SH
set -u
# The visible window whose caption is exactly \$1, within \$2 tenths of a second.
window() {
  for _ in \$(seq 1 \$2); do
    id=\$(xdotool search --onlyvisible --name "^\$1\\\$" 2>/dev/null | head -n1)
    [ -n "\$id" ] && { echo "\$id"; return 0; }
    sleep 0.1
  done
  return 1
}
"$pack" run "$work/app.web" --watch --host "$build/lanternfold" & app=\$!
if id=\$(window "devrun: first" 300); then
  xprop -id "\$id" WM_CLASS >"$work/app.class"
  for n in 1 2 3 4 5; do
    start=\$(date +%s%N)
    printf 'edit%d\n' \$n >"$work/app/msg.txt"
    seen=
    for _ in \$(seq 1 300); do
      if xdotool search --onlyvisible --name "^devrun: edit\$n\\\$" >/dev/null 2>&1; then seen=\$(date +%s%N); break; fi
      sleep 0.01
    done
    [ -n "\$seen" ] && echo \$(( (seen - start) / 1000000 )) >>"$work/reload.ms" || echo none >>"$work/reload.ms"
  done
fi
kill \$app 2>/dev/null; wait \$app 2>/dev/null

LANTERNFOLD_RUN_WORKSPACE="$work/app.web" LANTERNFOLD_RUN_WATCH=1 "$work/bin/packed" & app=\$!
if id=\$(window "devrun: packed" 300); then
  xprop -id "\$id" WM_CLASS >"$work/packed.class"
  window "devrun: first" 10 >/dev/null && echo "the run request was honoured" >"$work/packed.wrong"
fi
kill \$app 2>/dev/null; wait \$app 2>/dev/null
exit 0
SH
bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1

[ -s "$work/app.class" ] || fail "run did not show the workspace's page"
grep -q "\"$app_class\", \"$app_class\"" "$work/app.class" || fail "the run window's class is $(cat "$work/app.class")"
[ -s "$work/reload.ms" ] || fail "no edit was made"
echo "edit to caption (ms): $(tr '\n' ' ' <"$work/reload.ms")"
while read -r ms; do
  [ "$ms" != none ] || fail "an edit was never seen by the page"
  [ "$ms" -lt 1000 ] || fail "an edit took $ms ms to reach the page"
done <"$work/reload.ms"
[ -s "$work/packed.class" ] || fail "the packed app did not show its own page with the run request set"
[ ! -e "$work/packed.wrong" ] || fail "the packed app showed the workspace's page"
grep -q "\"$packed_class\", \"$packed_class\"" "$work/packed.class" ||
  fail "the packed window's class is $(cat "$work/packed.class"), the entry says $packed_class"
echo "pack run e2e: ok"
