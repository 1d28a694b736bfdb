#!/usr/bin/env bash
# The program as a user drives it, in an X server of its own: start it with a file, open
# a second file with Ctrl+O by typing its path into the file dialog, drag a selection in
# the waveform and save it through the File menu reached with the keyboard, close with
# Alt+F4, start again and find the window where it was left. No snapshot file may stay.
#
# window_e2e.sh SONVARIX WORKDIR. Exit 77 (skipped) without Xvfb or xdotool. Screenshots
# of each stage are left in WORKDIR.
set -euo pipefail
exe=$(realpath "$1")
work=$2
. "$(dirname "$0")/common.sh"
require_tools Xvfb xdotool import perl
fresh_workdir
make_wav first.wav 20000 0 1
make_wav second.wav 28000 0 1

start_xvfb
export LC_ALL=C.UTF-8

# 1. Started with a file: the caption names it.
start_app "$work/first.wav"
main=$(find_window 'first.wav - Sonvarix') || fail "no window for first.wav"
wait_until 20 eval '[ "$(snapshots)" -eq 1 ]' || fail "first.wav made no snapshot"

# 2. Ctrl+O, the path typed into the dialog: the caption names the second file.
xdotool windowfocus --sync "$main"
xdotool key ctrl+o
enter_file_name Open "$work/second.wav"
find_window 'second.wav - Sonvarix' >/dev/null || fail "second.wav not opened"
import -window root "$work/1-opened.png"

# 3. A selection dragged across the waveform (the view fills the client area below the
# tool bar), then File > Save Selected As... by the keyboard: Alt opens the menu bar,
# Down the File menu, four more Downs reach the fifth entry.
xdotool mousemove --window "$main" 150 160 mousedown 1
for x in 200 260 320 380 430; do xdotool mousemove --window "$main" "$x" 170; done
xdotool mouseup 1
xdotool windowfocus --sync "$main"
xdotool key alt Down Down Down Down Down Return
focus_window 'Save As' >/dev/null || fail "no save dialog"
import -window root "$work/2-save-dialog.png"
enter_file_name 'Save As' "$work/part"
wait_until 20 test -s "$work/part.wav" || fail "part.wav not written"
import -window root "$work/3-saved.png"

# The part is a run of the second file's frames: its first left sample names its start.
bytes=$(($(stat -c %s part.wav) - 44))
((bytes > 0 && bytes % 4 == 0)) || fail "part.wav holds $bytes bytes of samples"
start=$(od -An -t d2 -j 44 -N 2 part.wav | tr -d ' ')
cmp <(tail -c +45 part.wav) <(tail -c +$((45 + 4 * start)) second.wav | head -c "$bytes") ||
  fail "part.wav is not frames $start.. of second.wav"
echo "saved $((bytes / 4)) frames from frame $start"

# 4. Moved, then Alt+F4: the program ends and leaves no snapshot.
xdotool windowmove --sync "$main" 37 45
xdotool windowfocus --sync "$main"
xdotool key alt+F4
wait_until 20 stopped || fail "Alt+F4 did not end the program"
wait "$app" || fail "the program failed: $(cat "$work/app.log")"
test "$(snapshots)" -eq 0 || fail "snapshot files left: $(ls "$work/tmp")"

# 5. Started again: the window stands where it was left.
start_app
main=$(find_window Sonvarix) || fail "no window on the second start"
wait_until 20 bash -c "xdotool getwindowgeometry '$main' | grep -q 'Position: 37,45 '" ||
  fail "the window is not where it was left: $(xdotool getwindowgeometry "$main")"
import -window root "$work/4-restarted.png"
xdotool windowfocus --sync "$main"
xdotool key alt+F4
wait_until 20 stopped || fail "the second Alt+F4 did not end the program"
wait "$app" || fail "the program failed on its second run"
test "$(snapshots)" -eq 0 || fail "snapshot files left after the second run"
echo "passed"
