#!/usr/bin/env bash
# The window shows the selection there is, as a user meets it. Ctrl+A selects
# everything and Right drops the selection: the Edit menu then offers no Cut (its
# keyboard walk skips what is disabled, so its first entry is Select All, which Delete
# then empties and Ctrl+S saves). The same with Home in a three-minute MP3. Cancel at
# the save question that opening another file asks keeps the history: Ctrl+Z still
# steps back. A file that does not load leaves the window without a document: the
# caption is the program's name alone.
#
# selection_e2e.sh SONVARIX WORKDIR. Exit 77 (skipped) without Xvfb, xdotool, sox or
# lame. Screenshots of each stage are left in WORKDIR.
set -euo pipefail
exe=$(realpath "$1")
work=$2
. "$(dirname "$0")/common.sh"
require_tools Xvfb xdotool import perl sox lame
fresh_workdir config/Tolvenrack
printf '[Settings]\nupdates=0\n' >"$work/config/Tolvenrack/Sonvarix.conf"
make_wav song.wav 16000 1 1
sox -D -r 44100 -c 2 -n -b 16 long.wav synth 180 sine 300 vol 0.6
lame --quiet -f -b 96 long.wav long.mp3
printf '# Notes\nNo audio here.\n' >README.md

start_xvfb
export LC_ALL=C.UTF-8

# Drops the selection that Ctrl+A made with the key $1, then takes the Edit menu's first
# enabled entry (Undo, Redo and Paste have nothing to offer: no history, an empty
# clipboard) and presses Delete: the document the window holds, whose snapshot is $2,
# becomes empty only if that entry was Select All, not Cut.
drop_then_edit_menu() {
  xdotool windowfocus --sync "$main"
  xdotool key ctrl+a "$1"
  import -window root "$work/$1-dropped.png"
  xdotool key alt Right Right Down
  import -window root "$work/$1-edit-menu.png"
  xdotool key Return Delete
  wait_until 60 settled_off "$app" "$2" || fail "Delete after the Edit menu changed nothing: Cut was offered after $1"
}
loaded_snapshot() {
  local s
  s=$(open_snapshots "$app")
  echo "${s% }"
}

# Ctrl+O and README.md (no audio) typed into the dialog, while the document is
# modified: the program asks first.
open_readme() {
  xdotool key ctrl+o
  enter_file_name Open "$work/README.md"
  wait_until 20 box_over "$main" >/dev/null || fail "opening README.md asked nothing"
}

# The key $1 pressed in the box over the main window.
answer_box() {
  xdotool windowfocus --sync "$(box_over "$main")"
  xdotool key "$1"
}

# 1. Keys right after the window appears: Ctrl+A, then Right.
start_app "$work/song.wav"
main=$(find_window 'song.wav - Sonvarix') || fail "no window for song.wav"
wait_until 20 document_open "$app" || fail "song.wav was not loaded"
drop_then_edit_menu Right "$(loaded_snapshot)"
old=$(inode song.wav)
xdotool key ctrl+s
wait_until 20 replaced song.wav "$old" || fail "Ctrl+S did not save song.wav"
wait_until 20 idle "$app" || fail "the save did not end"
[ "$(stat -c %s song.wav)" -eq 44 ] || fail "song.wav holds $(stat -c %s song.wav) bytes, not an empty document"
echo "Right dropped the selection, and the Edit menu offered no Cut"

# 2. A long MP3 (decoded in segments), Ctrl+A, then Home.
xdotool key ctrl+o
enter_file_name Open "$work/long.mp3"
wait_until 60 eval '[ "$(xdotool getwindowname "$main")" = "long.mp3 - Sonvarix" ] && document_open "$app"' ||
  fail "long.mp3 was not loaded"
mp3=$(loaded_snapshot)
drop_then_edit_menu Home "$mp3"
echo "Home dropped the selection of long.mp3"

# 3. Another file while the emptied MP3 is unsaved: Cancel at the question keeps the
# history, so Ctrl+Z brings the MP3's audio back.
open_readme
import -window root "$work/3-question.png"
answer_box Escape
wait_until 20 no_box_over "$main" || fail "Escape did not answer the question"
xdotool windowfocus --sync "$main"
xdotool key ctrl+z
wait_until 60 holding "$app" "$mp3" || fail "Ctrl+Z after Cancel did not step back: $(open_snapshots "$app")"
echo "Cancel kept the history"

# 4. The file that does not decode, the changes discarded: its message, then a window
# without a document.
open_readme
answer_box n
wait_until 20 eval '[ "$(snapshots)" -eq 0 ]' || fail "the MP3's snapshots were kept: $(ls "$work/tmp")"
wait_until 20 box_over "$main" >/dev/null || fail "no message for README.md"
import -window root "$work/4-failed.png"
answer_box Return
wait_until 20 no_box_over "$main" || fail "the message did not close"
[ "$(xdotool getwindowname "$main")" = Sonvarix ] ||
  fail "after a failed load the window is titled '$(xdotool getwindowname "$main")'"

xdotool windowfocus --sync "$main"
xdotool key alt+F4
wait_until 20 stopped || fail "the program did not end"
echo "passed"
