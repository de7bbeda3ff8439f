#!/usr/bin/env bash
# The WebKitGTK engine adapter from outside: the harness serves a fixture site as packaged content, maps
# https://web.server/ to a folder and prints the events it sees; the checks below read that output. Covers
# served subresources (CSS, script, image, font), fetch and XHR, a missing file (404), the navigation-start
# script landing before the page's own scripts (and only once per navigation), DOM-ready and completion
# scripts, titles, web messages, packaged media playing, web.server (pages, fetch, media, no escape from the
# folder), page-made navigations to file:/// addresses, a failed navigation reported once, capture and close;
# a second run without the autoplay switch checks the default autoplay rule, zoom and user agent; a last one that
# an answer made for a page being left never runs in the page that follows.
# One screenshot of the run is kept as BUILD_DIR/engine-adapter.png.
set -euo pipefail
build=$1; source=$2
harness=$build/tests/lanternfold_engine_harness
[ -x "$harness" ] || { echo "FAIL: no $harness (this test needs the GTK backend)" >&2; exit 1; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; echo "--- harness output" >&2; cat "$work/out.txt" >&2 || true; exit 1; }

# The site and the mapped folder, with a font from the system and the fixture's tone next to the folder page.
cp -r "$source/tests/fixtures/engine/site" "$work/site"
cp -r "$source/tests/fixtures/engine/webroot" "$work/webroot"
cp "$source/tests/fixtures/engine/outside.txt" "$work/outside.txt"
cp "$work/site/media/tone.wav" "$work/webroot/tone.wav"
mkdir -p "$work/site/fonts"
font=$(fc-match -f '%{file}' 'DejaVu Sans' 2>/dev/null || true)
[ -f "$font" ] || font=$(fc-list -f '%{file}\n' 2>/dev/null | grep -Ei '\.(ttf|otf)$' | head -n 1)
[ -f "$font" ] || fail "no TrueType or OpenType font on this system for the font check"
cp "$font" "$work/site/fonts/font.ttf"

cat >"$work/run.sh" <<SH
set -euo pipefail
"$harness" --content "$work/site" --webroot "$work/webroot" --profile "$work/profile" --dark \
  --args '--autoplay-policy=no-user-gesture-required --lang=de --no-such-switch' \
  --capture "$work/capture.png" --fail-uri 'http://127.0.0.1:65531/' --timeout 90 >"$work/out.txt" 2>"$work/err.txt" &
pid=\$!
# The screenshot is taken while the fixture page is still on screen.
for _ in \$(seq 1 900); do grep -q '^Captured' "$work/out.txt" 2>/dev/null && break; kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
import -window root "$build/engine-adapter.png" 2>/dev/null || echo "screenshot failed" >&2
wait \$pid
# Without the autoplay switch.
"$harness" --content "$work/site" --profile "$work/profile2" --start file:///autoplay.html --timeout 60 \
  --zoom 2 --user-agent 'LanternfoldTest/1.0' \
  >"$work/out2.txt" 2>>"$work/err.txt"
# The engine's commands: history, reload bypassing the cache, clearing the cache, editing, developer tools.
"$harness" --content "$work/site" --profile "$work/profile3" --start file:///cmd1.html --commands --timeout 60 \
  >"$work/out3.txt" 2>>"$work/err.txt"
# An answer to a page that is being left, made once the next navigation has started.
"$harness" --content "$work/site" --profile "$work/profile4" --start file:///leave.html --timeout 60 \
  >"$work/out4.txt" 2>>"$work/err.txt"
SH
set +e
LANTERNFOLD_TRACE="$work/trace.txt" timeout 150 bash "$source/scripts/with-display.sh" bash "$work/run.sh"
rc=$?
set -e
out=$work/out.txt
[ "$rc" -eq 0 ] || fail "harness ended with $rc: $(tail -n 20 "$work/err.txt")"

has() { grep -qxF -- "$1" "$out" || fail "missing line: $1"; }
count() { grep -cxF -- "$1" "$out" || true; }
once() { [ "$(count "$1")" -eq 1 ] || fail "expected once, found $(count "$1") times: $1"; }

grep -Eq '^RuntimeVersion [0-9]+\.[0-9]+\.[0-9]+$' "$out" || fail "no runtime version"
has "BrowserCreated 1"
has "AfterCreated"

# Navigation events of the start page, in host form only.
once "NavigationStarting file:///index.html"
has "ContentLoading"
has "DOMContentLoaded"
has "TitleChanged Engine fixture"
has "WebMessage completion-script /index.html"
grep -q '^NavigationStarting lanternfold' "$out" && fail "a private-scheme address reached the host"
grep -q '^Request lanternfold' "$out" && fail "a private-scheme request address reached the host"

# Every resource came through the host's answer, including the media file (through the relay).
for path in index.html css/style.css js/app.js img/dot.png data/info.json fonts/font.ttf media/tone.wav; do
  grep -qxF "Request file:///$path 200" "$out" || fail "not served from the content: $path"
done
has "Request file:///no/such/file.txt 404"

# The page's own checks.
for check in injected-before-page css image file-address-image font fetch-json xhr-json missing-404 media-markup \
  media-src-form media-audio-object webserver-fetch webserver-escape webserver-media dom-ready-script dark-scheme language media-range media-range-416 \
  second-navigation-injected file-frame file-navigation file-navigation-injected webserver-page webserver-page-injected \
  webserver-relative; do
  has "WebMessage check $check ok"
done
grep -q '^WebMessage check .* FAIL' "$out" && fail "a page check failed: $(grep '^WebMessage check .* FAIL' "$out")"
has "WebMessage "

# Later navigations: a page-made file:/// navigation and the mapped host, each started once.
once "NavigationStarting file:///page2.html"
has "TitleChanged Second page"
once "NavigationStarting file:///page3.html"
once "NavigationStarting https://web.server/page.html"
has "Source https://web.server/page.html"
has "WebMessage harness:done"
# The status bar keeps the link under the pointer, in host form.
has "StatusBarText https://web.server/next.html"

# Capture, then a failed navigation completes once, unsuccessfully.
grep -Eq '^Captured png [0-9]+$' "$out" || fail "no PNG capture"
[ -s "$work/capture.png" ] || fail "capture not written"
# (Port 65531 is assumed closed on the test machine; WebKit refuses the "restricted" low ports outright.)
once "NavigationStarting http://127.0.0.1:65531/"
after_failure=$(sed -n '/^NavigationStarting http:\/\/127.0.0.1:65531\//,$p' "$out")
[ "$(grep -c '^NavigationCompleted' <<<"$after_failure")" -eq 1 ] || fail "the failed navigation did not complete exactly once"
grep -qx 'NavigationCompleted 0' <<<"$after_failure" || fail "the failed navigation was reported as a success"
grep -qx 'DOMContentLoaded' <<<"$after_failure" && fail "the error page was reported as the host's document"
has "Closed 1"

# Without the switch, sound waits for a gesture while muted media play.
grep -qxF "WebMessage check autoplay-sound-refused ok" "$work/out2.txt" || fail "unmuted autoplay was not refused: $(cat "$work/out2.txt")"
grep -qxF "WebMessage check autoplay-muted ok" "$work/out2.txt" || fail "muted autoplay did not play: $(cat "$work/out2.txt")"

# Zoom and user agent set before the browser existed: a 900-pixel view at zoom 2 is 450 CSS pixels wide.
grep -qxF "WebMessage userAgent LanternfoldTest/1.0" "$work/out2.txt" || fail "user agent not applied"
width=$(sed -n 's/^WebMessage innerWidth //p' "$work/out2.txt")
[ -n "$width" ] && [ "$width" -le 460 ] && [ "$width" -ge 400 ] || fail "zoom not applied (innerWidth $width)"

# Commands.
for line in "Command navigate file:///cmd2.html back 1 forward 0" "Command back file:///cmd1.html back 0 forward 1" \
            "Command forward file:///cmd2.html back 1 forward 0" "WebMessage reloaded yes" \
            "Command copy Second command page" "Command devtools open"; do
  grep -qxF -- "$line" "$work/out3.txt" || fail "commands: missing line: $line: $(cat "$work/out3.txt")"
done

# The late answer belongs to the page that asked: the next page gets the navigation's own script, not the answer.
grep -qx "AnsweredWhileLeaving" "$work/out4.txt" || fail "the late answer was not made: $(cat "$work/out4.txt")"
grep -qxF "WebMessage late-answer undefined injected 1" "$work/out4.txt" || fail "late answer: $(cat "$work/out4.txt")"
grep -qxF "WebMessage late-answer-after undefined" "$work/out4.txt" || fail "late answer ran later: $(cat "$work/out4.txt")"

# Switches without an equivalent are reported in the trace.
grep -q 'ignored: --no-such-switch' "$work/trace.txt" || fail "unmapped switch not traced"
[ -s "$build/engine-adapter.png" ] || fail "no screenshot"
echo "engine adapter e2e: ok"
