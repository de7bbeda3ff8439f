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
"$PACK" build --help | grep -q "build PROJECT.web" || fail "build --help prints no usage of build"
"$PACK" build --help | grep -q "inspect EXE" && fail "build --help prints the other commands too"
"$PACK" help update | grep -q "update PROJECT.web \[DIR\]" || fail "help update prints no usage of update"
"$PACK" --version | grep -Eq "^lanternfold-pack [0-9]+\.[0-9]+" || fail "--version prints no version"
expect_error "unknown command: nope" "$PACK" help nope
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

# ---- inspect hides the content key unless asked, and refuses what is not packed
key=$(sed -n 's/.*"contentHash": "\(.*\)",/\1/p' "$SITE/site.web")
[ -n "$key" ] || fail "no content key in the workspace"
grep -qF -- "$key" "$WORK/inspect.txt" && fail "inspect shows the content key without --show-key"
"$PACK" inspect "$OUT/app" --show-key | grep -qF -- "\"contentHash\": \"$key\"" || fail "--show-key shows no key"
expect_error "$SITE/index.html is not a packed executable: not an ELF image" "$PACK" inspect "$SITE/index.html"
BARE_HOST=$HOST
[ -x "$HOST" ] || BARE_HOST=$PROBE
expect_error "is not a packed executable: it carries no application settings" "$PACK" inspect "$BARE_HOST"
expect_error "inspect takes no -o option" "$PACK" inspect "$OUT/app" -o x

# ---- outputs that are inputs are refused by the file they reach, and nothing changes
cp "$BARE_HOST" "$OUT/host"
ln -s "$SITE/css/site.css" "$OUT/link.css"
mkdir -p "$OUT/folder"
site_before=$(listing "$SITE")
out_before=$(listing "$OUT")
workspace_sum=$(md5sum <"$SITE/site.web")
# Each row: the output given to -o, then a fragment of the one error line.
refused_outputs=(
  "$SITE/site.web" "refusing to write over an input of the build: $SITE/site.web is the workspace"
  "$SITE/index.html" ": $SITE/index.html is a file of the application (listed as index.html)"
  "$SITE/js/../img/pic.bin" ": $SITE/img/pic.bin is a file of the application (listed as img\\\\pic.bin)"
  "$OUT/link.css" ": $OUT/link.css is a file of the application (listed as css\\\\site.css)"
  "$OUT/host" ": $OUT/host is the host executable"
  "$SITE" ": $SITE is the application folder"
  "$OUT/folder" "the output path is a folder: $OUT/folder (end it with / to write into it)"
  "$WORK/missing/dir/" "the output folder does not exist: $WORK/missing/dir/"
  "$OUT/folder/new/" "the output folder does not exist: $OUT/folder/new/"
)
for ((row = 0; row < ${#refused_outputs[@]}; row += 2)); do
  output=${refused_outputs[row]}
  host=("${HOST_ARGS[@]}")
  [ "$output" = "$OUT/host" ] && host=(--host "$OUT/host")
  expect_error "${refused_outputs[row + 1]}" "$PACK" build "$SITE/site.web" -o "$output" "${host[@]}"
  [ "$site_before" = "$(listing "$SITE")" ] || fail "a refused build to $output changed the app folder"
  [ "$out_before" = "$(listing "$OUT")" ] || fail "a refused build to $output changed the output folder"
  [ "$workspace_sum" = "$(md5sum <"$SITE/site.web")" ] || fail "a refused build to $output changed the workspace"
done
[ ! -e "$WORK/missing" ] && [ ! -e "$OUT/folder/new" ] || fail "a missing output folder was made into something"
rm "$OUT/host" "$OUT/link.css"

# ---- "-o DIR/" writes into the folder under the workspace's name; the default goes beside the app folder
"$PACK" build "$SITE/site.web" -o "$OUT/folder/" "${HOST_ARGS[@]}" >"$WORK/out.txt"
grep -q "wrote $OUT/folder/site: " "$WORK/out.txt" || fail "build -o DIR/ said: $(cat "$WORK/out.txt")"
"$PACK" build "$SITE/site.web" "${HOST_ARGS[@]}" >"$WORK/out.txt"
grep -q "wrote $WORK/site-build/site: " "$WORK/out.txt" || fail "a default build said: $(cat "$WORK/out.txt")"
[ "$site_before" = "$(listing "$SITE")" ] || fail "a default build wrote into the app folder"
rm -r "$OUT/folder" "$WORK/site-build"

# ---- stale .webex files of an earlier build to the same output are removed, others stay
printf 'mine\n' >"$OUT/img/mine.webex"
cp "$SITE/site.web" "$WORK/site.web.keep"
sed -i '/"relativePath": "img\\\\pic.bin"/,/"storageType"/ s/"storageType": "external"/"storageType": "internal"/' \
  "$SITE/site.web"
"$PACK" build "$SITE/site.web" -o "$OUT/app" "${HOST_ARGS[@]}" >/dev/null
[ ! -e "$OUT/img/pic.bin.webex" ] || fail "the stale external file stayed"
[ -f "$OUT/img/mine.webex" ] || fail "a .webex file no build wrote was removed"
rm "$OUT/img/mine.webex"
cp "$WORK/site.web.keep" "$SITE/site.web"
"$PACK" build "$SITE/site.web" -o "$OUT/app" "${HOST_ARGS[@]}" >/dev/null
[ -f "$OUT/img/pic.bin.webex" ] || fail "the external file is not back"

# ---- build refuses an unknown home page, a file list that is missing or packs nothing, broken JSON
sed -i 's/"homePage": "index.html"/"homePage": "start.html"/' "$SITE/site.web"
expect_error 'the homePage "start.html" is neither a packed file nor a web address' \
  "$PACK" build "$SITE/site.web" -o "$OUT/app" "${HOST_ARGS[@]}"
sed 's/"enabled": true/"enabled": false/' "$WORK/site.web.keep" >"$SITE/site.web"
expect_error "$SITE/site.web packs no files" "$PACK" build "$SITE/site.web" -o "$OUT/app" "${HOST_ARGS[@]}"
printf '{\n  "project": {"homePage": "index.html"}\n}\n' >"$SITE/site.web"
expect_error "$SITE/site.web has no file list" "$PACK" build "$SITE/site.web" -o "$OUT/app" "${HOST_ARGS[@]}"
printf '{\n  "project": {\n    "homePage": "index.html",\n  }\n}\n' >"$SITE/site.web"
expect_error "$SITE/site.web:4:3: syntax error" "$PACK" build "$SITE/site.web" -o "$OUT/app" "${HOST_ARGS[@]}"
mv "$WORK/site.web.keep" "$SITE/site.web"

# ---- update keeps identity and settings, takes in new files, leaves out the packager's own
guid=$(grep '"guid"' "$SITE/site.web")
sed -i 's/"width": "900"/"width": "1234"/' "$SITE/site.web"
printf 'new\n' >"$SITE/js/new.js"
mkdir -p "$SITE/node_modules/lib" "$SITE/.cache"
printf 'x\n' >"$SITE/node_modules/lib/index.js"
printf 'x\n' >"$SITE/.cache/x"
"$PACK" build "$SITE/site.web" -o "$SITE/" "${HOST_ARGS[@]}" >/dev/null # an earlier build inside the folder
"$PACK" update "$SITE/site.web" >"$WORK/out.txt"
grep -qx 'added js\\new.js' "$WORK/out.txt" || fail "update did not add the new file: $(cat "$WORK/out.txt")"
grep -q "wrote $SITE/site.web: 5 files (1 added, 0 removed) from $SITE" "$WORK/out.txt" ||
  fail "update said: $(cat "$WORK/out.txt")"
grep -qF -- "$guid" "$SITE/site.web" || fail "update changed the guid"
grep -qF -- "\"contentHash\": \"$key\"" "$SITE/site.web" || fail "update changed the content key"
grep -q '"width": "1234"' "$SITE/site.web" || fail "update changed a setting"
grep -q '"storageType": "external"' "$SITE/site.web" || fail "update lost a file's settings"
"$PACK" init "$SITE" -o "$WORK/again.web" >"$WORK/out.txt"
grep -q "wrote $WORK/again.web: 5 files" "$WORK/out.txt" || fail "init listed the earlier build: $(cat "$WORK/out.txt")"
rm -r "$SITE/site" "$SITE/img/pic.bin.webex" "$SITE/.site.webex-list" "$SITE/js/new.js" "$SITE/node_modules" \
  "$SITE/.cache" "$WORK/again.web"
"$PACK" update "$SITE/site.web" | grep -qx 'removed js\\new.js' || fail "update kept a file that has gone"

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

# ---- an interrupted build (SIGINT, SIGTERM) removes what it wrote, hidden temporary files included
head -c $((48 * 1024 * 1024)) /dev/urandom >"$WORK/huge.bin"
mkdir -p "$WORK/hugesite"
cp "$SITE/index.html" "$WORK/hugesite/"
mv "$WORK/huge.bin" "$WORK/hugesite/"
"$PACK" init "$WORK/hugesite" >/dev/null
for sig in INT TERM; do
  interrupted=0
  for delay in 0.3 0.6 0.15 1 0.05; do
    rm -rf "$WORK/int"
    mkdir "$WORK/int"
    "$PACK" build "$WORK/hugesite/hugesite.web" -o "$WORK/int/app" "${HOST_ARGS[@]}" >/dev/null 2>"$WORK/err.txt" &
    pid=$!
    sleep "$delay"
    kill -s "$sig" "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    [ -z "$(find "$WORK/int" "$WORK/hugesite" -name '.*')" ] ||
      fail "a build stopped by SIG$sig left: $(find "$WORK/int" "$WORK/hugesite" -name '.*')"
    [ "$status" -eq 0 ] && continue # finished before the signal came; try another moment
    [ "$status" -eq $((128 + $(kill -l "$sig"))) ] || fail "a build stopped by SIG$sig exited $status: $(cat "$WORK/err.txt")"
    grep -qx "lanternfold-pack: build interrupted; nothing was written" "$WORK/err.txt" ||
      fail "a build stopped by SIG$sig said: $(cat "$WORK/err.txt")"
    [ -z "$(ls -A "$WORK/int")" ] || fail "a build stopped by SIG$sig left: $(ls -A "$WORK/int")"
    interrupted=1
    break
  done
  [ "$interrupted" -eq 1 ] || fail "no build could be stopped by SIG$sig"
done
rm -rf "$WORK/int" "$WORK/hugesite"

# ---- the default host carries no debugging data: a packed hello world stays small
if [ -x "$HOST" ] && [ -f "$HOST.debug" ]; then
  size=$(bash "$2/tests/bench/packed_size.sh" "$BUILD" | sed -n 's/^packed hello world: \([0-9]*\) bytes.*/\1/p')
  [ -n "$size" ] && [ "$size" -le $((3 * 1024 * 1024)) ] || fail "a packed hello world takes ${size:-?} bytes"
  echo "packed hello world: $size bytes"
fi

echo "pack_cli: all checks passed"
