#!/usr/bin/env bash
# The window's place and size on a screen scaled twice (1280 device pixels, 640 logical
# ones: the design size does not fit), and an interrupt from the terminal while the MP3
# settings of a save are asked for: answered No at the save question, the program ends
# and no dialog stays behind. Screenshots of the window at its design size and at its
# minimum size, plain and scaled, are left in WORKDIR for a look.
#
# layout_e2e.sh SONVARIX WORKDIR. Exit 77 (skipped) without Xvfb or xdotool.
set -euo pipefail
exe=$(realpath "$1")
work=$2
fixtures=$(realpath "$(dirname "$0")/../fixtures")
. "$(dirname "$0")/common.sh"
require_tools Xvfb xdotool import perl
fresh_workdir
make_wav song.wav 40000 0 3
cp "$fixtures/tone.mp3" song.mp3

start_xvfb
export LC_ALL=C.UTF-8

# The geometry of window $1 in device pixels: "X Y W H".
geometry() {
  xdotool getwindowgeometry --shell "$1" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2}
    END {print x, y, w, h}'
}
# The window $1 lies wholly on the 1280 x 800 screen.
on_screen() {
  local x y w h
  read -r x y w h <<<"$(geometry "$1")"
  ((x >= 0 && y >= 0 && x + w <= 1280 && y + h <= 800))
}
# Stores a window size of 1 x 1 for the next start: the window opens at its minimum
# (the X server runs no window manager that would keep a window at its minimum size).
store_tiny_size() {
  mkdir -p "$work/config/Tolvenrack"
  printf '[Settings]\nwidth=1\nheight=1\n' >"$work/config/Tolvenrack/Sonvarix.conf"
}
# Starts the program on song.wav and waits for its window and the document; the window
# is left in main, its size in w and h. $1 names the step in failures.
start_on_song() {
  start_app "$work/song.wav"
  main=$(find_window 'song.wav - Sonvarix') || fail "no window$1"
  wait_until 20 document_open "$app" || fail "song.wav was not loaded$1"
  read -r _ _ w h <<<"$(geometry "$main")"
}
stop_app() {
  xdotool windowfocus --sync "$1"
  xdotool key alt+F4
  wait_until 20 stopped || fail "Alt+F4 did not end the program"
  wait "$app" || fail "the program failed: $(cat "$work/app.log")"
}

# 1. The first start at twice the scale: the window shrinks to the screen and stands on
# it, whole.
app_env=(QT_SCALE_FACTOR=2)
start_on_song " at scale 2"
wait_until 20 on_screen "$main" || fail "the window is not on the screen at scale 2: $(geometry "$main")"
echo "scale 2, first start: $(geometry "$main")"
import -window root "$work/1-scaled-first.png"
stop_app "$main"
store_tiny_size
start_on_song " at scale 2, at the minimum"
echo "scale 2, minimum: $w x $h"
((w >= 1020 && w <= 1280 && h == 640)) || fail "the minimum size at scale 2 is $w x $h"
import -window root "$work/2-scaled-minimum.png"
stop_app "$main"

# 2. The plain scale: the design size, then the minimum.
rm -rf "$work/config"/*
app_env=()
start_on_song ""
[ "$w $h" = "801 507" ] || fail "the design size is $w x $h"
import -window root "$work/3-design.png"
stop_app "$main"
store_tiny_size
start_on_song " at the minimum"
echo "minimum: $w x $h"
((w >= 510 && w <= 640 && h == 320)) || fail "the minimum size is $w x $h"
import -window root "$work/4-minimum.png"
stop_app "$main"

# 3. An MP3 source changed (a dragged part deleted: an empty document is not saved as
# MP3) and saved with Ctrl+S: its MP3 settings are asked for. An interrupt then asks
# whether to save; No ends the program, the settings dialog with it.
rm -rf "$work/config"/*
start_app "$work/song.mp3"
main=$(find_window 'song.mp3 - Sonvarix') || fail "no window for song.mp3"
wait_until 20 document_open "$app" || fail "song.mp3 was not loaded"
loaded=$(open_snapshots "$app")
xdotool mousemove --window "$main" 150 160 mousedown 1
for x in 200 260 300; do xdotool mousemove --window "$main" "$x" 170; done
xdotool mouseup 1
xdotool windowfocus --sync "$main"
xdotool key Delete
wait_until 20 settled_off "$app" "${loaded% }" || fail "the delete did not end"
xdotool key ctrl+s
find_window 'MPEG Layer3 Settings' >/dev/null || fail "no MP3 settings for the save"
kill -INT "$app"
# The question is titled with the program's name; only the main window's names the document.
question() { xdotool search --onlyvisible --name '^Sonvarix$' | grep -vx "$main" | head -n1 | grep .; }
box=$(wait_until 20 question && question) || fail "no save question after the interrupt"
import -window root "$work/5-question.png"
xdotool windowfocus --sync "$box"
xdotool key alt+n
wait_until 20 stopped || fail "the program lives on after No: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null)"
wait "$app" || fail "the program failed after the interrupt: $(cat "$work/app.log")"
test "$(snapshots)" -eq 0 || fail "snapshot files left: $(ls "$work/tmp")"
cmp -s song.mp3 "$fixtures/tone.mp3" || fail "song.mp3 was changed"
echo "passed"
