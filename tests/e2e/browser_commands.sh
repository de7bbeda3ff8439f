#!/usr/bin/env bash
# Downloads, the screenshot and the keys in the real host, driven from outside with xdotool as a user would:
#   save-as: browser.useSaveAsDownloader on; the page downloads a packaged file and then a blob it made, the
#            test answers each "Save File As" with a path of its own, and each file arrives there complete;
#   default: the option off; the files land in the user's Downloads folder (XDG user dirs pointed at a folder
#            of the test), the packaged one beside an older file of the same name under a new name, and that
#            older file stays;
#   screenshot: a right click opens the application's own menu, "Take Screenshot" is chosen with the keyboard,
#            the test names the file in the save dialog, and the PNG written there decodes;
#   keys:    F12 never reaches the page (not in developer mode) while a plain key does; Alt+W asks for an
#            address (browser.useUrlInput) and the window goes there; Escape closes the program
#            (advanced.escExit).
# No temporary download file is left anywhere.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
e2e_begin "$1" "$2"
export HOME=$work/home
mkdir -p "$work/config" "$work/home" "$work/Downloads" "$work/chosen"
# The user's Downloads folder, as the desktop's user-dirs tool records it.
echo "XDG_DOWNLOAD_DIR=\"$work/Downloads\"" >"$work/config/user-dirs.dirs"
echo "an older report" >"$work/Downloads/report.txt"
command -v xdotool >/dev/null || fail "xdotool is missing (scripts/setup.sh installs it)"

for run in saveas default shot keys; do
  mkdir -p "$work/$run/bin"
  fixture_app commands "$work/$run/app"
  pack_init "$work/$run/app" "$work/$run/commands.web"
  edit_settings "$work/$run/commands.web" "$run" <<'PY'
run = args[0]
p["browser"]["useSaveAsDownloader"] = "True" if run == "saveas" else "False"
p["browser"]["contextmenu"] = "1"
p["titleType"] = "1" # the caption follows the page title, which tells the test when the page is up
if run == "shot":
    p["homePage"] = "shot.html"
if run == "keys":
    p["homePage"] = "keys.html"
    p["browser"]["useUrlInput"] = "True"
    p["advanced"]["escExit"] = "True"
PY
  build_app "$work/$run/commands.web" "$work/$run/bin/commands"
done

cat >"$work/run.sh" <<SH
set -u
log() { echo "\$*" >>"$work/steps.txt"; }
# Answers the visible dialog titled \$1 with the path \$2.
answer() {
  local dialog
  dialog=\$(xdotool search --sync --onlyvisible --name "\$1" | head -n1)
  [ -n "\$dialog" ] || { log "no dialog \$1"; return 1; }
  sleep 1
  xdotool windowfocus --sync "\$dialog"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "\$2"
  sleep 0.3
  xdotool key Return
  log "answered \$1 with \$2"
}
# Presses "b" in the page, which then downloads a blob it makes.
blob() {
  local window
  window=\$(timeout 30 xdotool search --sync --onlyvisible --name "download started" | head -n1)
  [ -n "\$window" ] || { log "no page to press b in"; return 1; }
  xdotool mousemove --window "\$window" 200 200 click 1
  sleep 0.3
  xdotool key b
}
wait_for() { # file, tenths of a second
  for _ in \$(seq 1 "\$2"); do [ -s "\$1" ] && return 0; sleep 0.1; done
  return 1
}

"$work/saveas/bin/commands" & app=\$!
timeout 45 bash -c "\$(declare -f answer log); answer 'Save File As' '$work/chosen/saved report.txt'" || log "save-as: not answered"
wait_for "$work/chosen/saved report.txt" 300 || log "save-as: no file"
blob
timeout 45 bash -c "\$(declare -f answer log); answer 'Save File As' '$work/chosen/made here.bin'" || log "save-as: blob not answered"
wait_for "$work/chosen/made here.bin" 300 || log "save-as: no blob file"
sleep 0.5; kill \$app 2>/dev/null; wait \$app 2>/dev/null

"$work/default/bin/commands" & app=\$!
wait_for "$work/Downloads/report (1).txt" 300 || log "default: no file"
# The download is reported in a message box (captioned with the program's title); OK closes it.
report=\$(timeout 30 xdotool search --sync --onlyvisible --name "Marrowgate" | head -n1)
if [ -n "\$report" ]; then
  log "default: completion reported"
  xdotool windowfocus --sync "\$report" key Return
  sleep 0.5
else
  log "default: no completion report"
fi
blob
wait_for "$work/Downloads/made.bin" 300 || log "default: no blob file"
sleep 0.5; kill \$app 2>/dev/null; wait \$app 2>/dev/null

"$work/shot/bin/commands" & app=\$!
window=\$(timeout 45 xdotool search --sync --onlyvisible --name "shot ready" | head -n1)
if [ -n "\$window" ]; then
  sleep 1
  # The pointer over the page, a right click: the application's menu opens at the pointer. From the bottom
  # of the menu, "Take Screenshot" is the fourth entry (Exit Application, Minimize to Tray, Print).
  xdotool mousemove --window "\$window" 200 200 click 3
  sleep 2
  xdotool key Up Up Up Up
  sleep 0.3
  xdotool key Return
  timeout 45 bash -c "\$(declare -f answer log); answer 'Take Screenshot' '$work/chosen/shot.png'" || log "shot: not answered"
  wait_for "$work/chosen/shot.png" 300 || log "shot: no file"
else
  log "shot: the page did not show"
fi
sleep 0.5; kill \$app 2>/dev/null; wait \$app 2>/dev/null

"$work/keys/bin/commands" & app=\$!
window=\$(timeout 45 xdotool search --sync --onlyvisible --name "keys ready" | head -n1)
if [ -n "\$window" ]; then
  sleep 0.5
  xdotool mousemove --window "\$window" 200 200 click 1
  sleep 0.3
  xdotool key F12 x
  sleep 0.5
  log "keys title: \$(xdotool getwindowname "\$window")"
  xdotool key alt+w
  timeout 45 bash -c "\$(declare -f answer log); answer 'Enter Website Address' 'file:///shot.html'" || log "keys: prompt not answered"
  if timeout 30 xdotool search --sync --onlyvisible --name "shot ready" >/dev/null; then
    log "keys: the prompt's address is shown"
    xdotool mousemove --window "\$window" 200 200 click 1
    sleep 0.3
    xdotool key Escape
    for _ in \$(seq 1 50); do kill -0 \$app 2>/dev/null || break; sleep 0.1; done
    kill -0 \$app 2>/dev/null || log "keys: Escape closed the program"
  fi
else
  log "keys: the page did not show"
fi
kill \$app 2>/dev/null; wait \$app 2>/dev/null
exit 0
SH
LANTERNFOLD_TRACE="$work/trace.txt" bash "$source/scripts/with-display.sh" bash "$work/run.sh" >/dev/null 2>&1

python3 - "$work" <<'PY'
import os, struct, sys, zlib
work = sys.argv[1]
errors = []
def expect(what, ok):
    if not ok: errors.append(what)
packaged = open(os.path.join(work, "saveas/app/report.txt"), "rb").read()
def content(path):
    try: return open(path, "rb").read()
    except OSError: return None
expect("save-as: the file arrived where the user chose, whole",
       content(os.path.join(work, "chosen/saved report.txt")) == packaged)
expect("save-as: the page's blob arrived where the user chose",
       content(os.path.join(work, "chosen/made here.bin")) == b"made by the page\n")
expect("save-as: nothing went to the Downloads folder",
       not os.path.exists(os.path.join(work, "Downloads/report (2).txt")))
expect("default: the download landed under a new name in the Downloads folder",
       content(os.path.join(work, "Downloads/report (1).txt")) == packaged)
expect("default: the page's blob landed in the Downloads folder",
       content(os.path.join(work, "Downloads/made.bin")) == b"made by the page\n")
steps = open(os.path.join(work, "steps.txt")).read() if os.path.exists(os.path.join(work, "steps.txt")) else ""
expect("default: the completion was reported", "default: completion reported" in steps)
expect("default: the older file of that name stayed",
       content(os.path.join(work, "Downloads/report.txt")) == b"an older report\n")
leftovers = [os.path.join(d, n) for d, _, names in os.walk(work) for n in names
             if n.endswith(".part") or n.endswith(".wkdownload")]
expect("no temporary download file is left: %r" % leftovers, not leftovers)

def png_pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n": raise ValueError("no PNG signature")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
            raise ValueError("bad CRC in " + kind.decode())
        if kind == b"IHDR": header = struct.unpack(">IIBBBBB", body)
        if kind == b"IDAT": idat += body
        pos += 12 + length
    width, height, depth, colour = header[:4]
    channels = {2: 3, 6: 4, 0: 1, 4: 2}[colour]
    raw = zlib.decompress(idat)
    if len(raw) != height * (1 + width * channels * depth // 8): raise ValueError("pixel data of the wrong size")
    return width, height
expect("keys: F12 was kept from the page, x reached it", "keys title: keys x\n" in steps)
expect("keys: Alt+W asked for an address and the window went there", "keys: the prompt's address is shown" in steps)
expect("keys: Escape closed the program", "keys: Escape closed the program" in steps)
shot = os.path.join(work, "chosen/shot.png")
try:
    width, height = png_pixels(shot)
    expect("screenshot: a picture of the page (%dx%d)" % (width, height), width > 100 and height > 100)
except (OSError, ValueError, TypeError) as e:
    errors.append("screenshot: no PNG that decodes: %s" % e)
if errors:
    steps = os.path.join(work, "steps.txt")
    if os.path.exists(steps): print(open(steps).read())
    print("\n".join("FAIL: " + e for e in errors)); sys.exit(1)
PY
echo "browser commands e2e: ok"
