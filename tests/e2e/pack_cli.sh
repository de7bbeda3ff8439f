#!/usr/bin/env bash
# End-to-end run of the real lanternfold-pack: init, build and inspect a small site, packed into the real
# lanternfold host when it was built (without one, into the resource probe test program). Needs no display.
#   pack_cli.sh BUILD_DIR SOURCE_DIR
set -euo pipefail

BUILD=$(cd "$1" && pwd)
PACK="$BUILD/lanternfold-pack"
HOST="$BUILD/lanternfold"
PROBE="$BUILD/tests/lanternfold_resource_probe"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# expect_error "fragment" command...: exits 1 with one line "lanternfold-pack: error: ..." holding fragment.
expect_error() {
  local fragment=$1
  shift
  local status=0
  "$@" >"$WORK/out.txt" 2>"$WORK/err.txt" || status=$?
  [ "$status" -eq 1 ] || fail "expected exit 1 from: $* (got $status)"
  [ "$(wc -l <"$WORK/err.txt")" -eq 1 ] || fail "expected one error line from: $*: $(cat "$WORK/err.txt")"
  grep -q "^lanternfold-pack: error: .*$fragment" "$WORK/err.txt" || fail "unexpected error from $*: $(cat "$WORK/err.txt")"
}
listing() { (cd "$1" && find . -printf '%p %s\n' | sort); }

[ -x "$PACK" ] || fail "no packager at $PACK"
if [ -x "$HOST" ]; then
  HOST_ARGS=()
  echo "packing into the real host $HOST"
else
  [ -x "$PROBE" ] || fail "neither $HOST nor $PROBE was built"
  HOST_ARGS=(--host "$PROBE")
  echo "no host built; packing into $PROBE"
fi

# ---- help and usage
"$PACK" --help | grep -q "^Usage: lanternfold-pack" || fail "--help prints no usage"
"$PACK" build --help | grep -q "inspect EXE" || fail "build --help prints no usage"
status=0
"$PACK" >/dev/null 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "no command should exit 1"
expect_error "unknown command: pack" "$PACK" pack x
expect_error "unknown option: --fast" "$PACK" build x.web --fast
expect_error "build: missing workspace file" "$PACK" build

# ---- init
SITE="$WORK/site"
mkdir -p "$SITE/css" "$SITE/img" "$SITE/js"
printf '<!DOCTYPE html><link rel="stylesheet" href="css/site.css"><h1>Hello</h1>\n' >"$SITE/index.html"
printf 'h1 { color: teal; }\n' >"$SITE/css/site.css"
head -c 20000 /dev/urandom >"$SITE/img/pic.bin"
printf 'console.log("packed");\n' >"$SITE/js/app.js"

"$PACK" init "$SITE" >"$WORK/out.txt"
grep -q "wrote $SITE/site.web: 4 files" "$WORK/out.txt" || fail "init said: $(cat "$WORK/out.txt")"
grep -q '"relativePath": "css\\\\site.css"' "$SITE/site.web" || fail "workspace paths are not stored with \\ separators"
grep -q '"requireInternet": false' "$SITE/site.web" || fail "a new workspace should not require the Internet"
expect_error "already exists" "$PACK" init "$SITE"
expect_error "folder not found" "$PACK" init "$WORK/nothing"

# Encipher the script, keep the picture outside the archive.
sed -i -e '/"relativePath": "js\\\\app.js"/,/"encrypted"/ s/"encrypted": false/"encrypted": true/' \
  -e '/"relativePath": "img\\\\pic.bin"/,/"storageType"/ s/"storageType": "internal"/"storageType": "external"/' \
  "$SITE/site.web"

# ---- build
OUT="$WORK/out"
mkdir -p "$OUT"
"$PACK" build "$SITE/site.web" -o "$OUT/app" "${HOST_ARGS[@]}" >"$WORK/out.txt"
grep -q "wrote $OUT/app: 3 archive entries, 1 external files" "$WORK/out.txt" || fail "build said: $(cat "$WORK/out.txt")"
[ -x "$OUT/app" ] || fail "the packed program is not executable"
[ -f "$OUT/img/pic.bin.webex" ] || fail "no external file beside the program"
[ "$(stat -c %s "$OUT/img/pic.bin.webex")" -eq 20008 ] || fail "the external file is not the enciphered picture"

# ---- inspect
"$PACK" inspect "$OUT/app" >"$WORK/inspect.txt"
for expected in '"appTitle": "site"' '"homePage": "index.html"' 'Archive: 3 entries' ' css/site.css' ' index.html' \
  ' js/app.js.wtex' 'External files: 1' 'img/pic.bin.webex'; do
  grep -qF -- "$expected" "$WORK/inspect.txt" || fail "inspect shows no '$expected': $(cat "$WORK/inspect.txt")"
done
grep -q 'img/pic.bin ' "$WORK/inspect.txt" && fail "the external picture is in the archive"

# ---- the packed program reads its settings
if [ -x "$HOST" ]; then
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY LANTERNFOLD_TRACE=1 "$OUT/app" /CLOSE >"$WORK/run.txt" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "the packed host exited $status: $(cat "$WORK/run.txt")"
  grep -q "LoadProjectFromResource: Loaded JSON resource: Settings" "$WORK/run.txt" ||
    fail "the packed host did not load its settings: $(cat "$WORK/run.txt")"
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY "$HOST" /CLOSE >"$WORK/run.txt" 2>&1 || status=$?
  [ "$status" -ne 0 ] && grep -q "Failed to Load Resource Settings!" "$WORK/run.txt" ||
    fail "the unpacked host should fail to load settings (exit $status): $(cat "$WORK/run.txt")"
else
  "$OUT/app" RCDATA SETTINGS >/dev/null || fail "the packed probe has no SETTINGS resource"
fi

# ---- failures leave the output as it was
before=$(listing "$OUT")
rm "$SITE/css/site.css"
expect_error "file not found: $SITE/css/site.css (listed as css\\\\site.css)" \
  "$PACK" build "$SITE/site.web" -o "$OUT/app" "${HOST_ARGS[@]}"
[ "$before" = "$(listing "$OUT")" ] || fail "a failed build changed the output folder"
printf 'h1 { color: teal; }\n' >"$SITE/css/site.css"
expect_error "the output folder does not exist" "$PACK" build "$SITE/site.web" -o "$WORK/missing/app" "${HOST_ARGS[@]}"
expect_error "host executable $SITE/index.html: " "$PACK" build "$SITE/site.web" -o "$OUT/app" --host "$SITE/index.html"
expect_error "file not found: $WORK/none" "$PACK" inspect "$WORK/none"
[ "$before" = "$(listing "$OUT")" ] || fail "a failed command changed the output folder"

# ---- progress bar on a terminal for a large project
if command -v script >/dev/null 2>&1; then
  head -c $((17 * 1024 * 1024)) /dev/urandom >"$SITE/img/large.bin"
  "$PACK" init "$SITE" -o "$SITE/large.web" >/dev/null
  script -qec "'$PACK' build '$SITE/large.web' -o '$OUT/large' ${HOST_ARGS[*]}" /dev/null >"$WORK/tty.txt" </dev/null
  grep -q '100%' "$WORK/tty.txt" || fail "no progress bar on a terminal: $(cat "$WORK/tty.txt")"
  "$PACK" build "$SITE/large.web" -o "$OUT/large" "${HOST_ARGS[@]}" 2>"$WORK/err.txt" >/dev/null
  [ ! -s "$WORK/err.txt" ] || fail "progress written when standard error is no terminal: $(cat "$WORK/err.txt")"
fi

echo "pack_cli: all checks passed"
