#!/usr/bin/env bash
# The selection panel never shows one range while Delete takes another, as a user meets
# it with the keys, in the samples format, on a WAV and on a three-minute MP3:
#  1. a range typed into Begin and End and applied with Return is selected;
#  2. a new Begin typed without Return drops that selection at once: Delete pressed on
#     the Pick button beside it (Tab from the edit) takes nothing;
#  3. Return in Begin then applies the typed range;
#  4. Pick beside End (Tab from the edit, Space) drops that selection too: Delete in the
#     waveform takes nothing.
# Save As then holds the loaded audio whole. Return in Begin applies what the edits read
# now, the picked End included, and Delete takes exactly that range: the second Save As
# holds the audio after it.
#
# selection_panel_e2e.sh SONVARIX WORKDIR. Exit 77 (skipped) without Xvfb, xdotool, sox
# or lame. Screenshots of each stage are left in WORKDIR.
set -euo pipefail
exe=$(realpath "$1")
work=$2
. "$(dirname "$0")/common.sh"
require_tools Xvfb xdotool import perl sox lame cmp
fresh_workdir config/Tolvenrack
printf '[Settings]\nupdates=0\nselectiontype=1\n' >"$work/config/Tolvenrack/Sonvarix.conf"
make_wav song.wav 16000 1 1
sox -D -r 44100 -c 2 -n -b 16 long.wav synth 180 sine 300 vol 0.6
lame --quiet -f -b 96 long.wav long.mp3

start_xvfb
export LC_ALL=C.UTF-8

# The selection edits in the window at its design size of 801 x 507, as the offscreen
# tests lay it out.
selstart_at=(130 401)
selstop_at=(130 432)

loaded_snapshot() {
  local s
  s=$(open_snapshots "$app")
  echo "${s% }"
}
# Puts the keyboard into the edit at $1 $2 with a click.
click_edit() {
  xdotool mousemove --window "$main" "$1" "$2" click 1
}
# The keys of $3 typed over the whole text of the edit at $1 $2.
type_into() {
  click_edit "$1" "$2"
  xdotool key ctrl+a
  xdotool type --delay 20 "$3"
}
# File > Save As (the fourth entry) to $work/$1, waited for.
save_as() {
  xdotool windowfocus --sync "$main"
  xdotool key alt Down Down Down Down Return
  enter_file_name "Save As" "$work/$1"
  wait_until 60 test -s "$work/$1" || fail "$1 not written"
  wait_until 60 idle "$app" || fail "the save of $1 did not end"
}
# True when the sample data of the WAV $1 equals that of the snapshot $2 from frame $3.
holds_from() {
  cmp -s <(tail -c +45 "$1") <(tail -c +$((45 + 4 * $3)) "$work/tmp/$2")
}

# The four steps and both saves on the document loaded ($1 names it in the files), with
# the frames A < B < C inside it as $2 $3 $4.
panel_checks() {
  local name=$1 a=$2 b=$3 c=$4 s0
  s0=$(loaded_snapshot)
  xdotool windowfocus --sync "$main"
  # 1.
  type_into "${selstart_at[@]}" "$b"
  type_into "${selstop_at[@]}" "$c"
  xdotool key Return
  import -window root "$work/$name-1-applied.png"
  # 2.
  type_into "${selstart_at[@]}" "$a"
  xdotool key Tab Delete
  import -window root "$work/$name-2-typed.png"
  # 3.
  xdotool key shift+Tab Return
  # 4. The cursor stands at frame 0, where the load put it.
  click_edit "${selstop_at[@]}"
  xdotool key Tab space
  xdotool key Delete
  import -window root "$work/$name-4-picked.png"
  save_as "$name-whole.wav"
  holds_from "$name-whole.wav" "$s0" 0 ||
    fail "$name: Delete took audio while the panel showed no selection ($(stat -c %s "$name-whole.wav") bytes saved)"
  echo "$name: typing and Pick dropped the selection; Delete took nothing"

  # Begin reads A, End 0 (the cursor picked): Return selects 0..A, which Delete takes.
  click_edit "${selstart_at[@]}"
  xdotool key Return
  xdotool key Delete
  wait_until 60 eval 'idle "$app" && [ "$(loaded_snapshot)" != "$s0" ]' || fail "$name: Delete after Return took nothing"
  save_as "$name-rest.wav"
  holds_from "$name-rest.wav" "$s0" "$a" ||
    fail "$name: Delete after Return did not take frames 0..$a ($(stat -c %s "$name-rest.wav") bytes saved)"
  echo "$name: the typed and picked range, applied, was the one Delete took"
}

start_app "$work/song.wav"
main=$(find_window 'song.wav - Sonvarix') || fail "no window for song.wav"
wait_until 20 document_open "$app" || fail "song.wav was not loaded"
panel_checks wav 2000 4000 8000

# The last Save As left nothing unsaved: the MP3 opens without a question.
xdotool windowfocus --sync "$main"
xdotool key ctrl+o
enter_file_name Open "$work/long.mp3"
wait_until 60 eval '[ "$(xdotool getwindowname "$main")" = "long.mp3 - Sonvarix" ] && document_open "$app"' ||
  fail "long.mp3 was not loaded"
panel_checks mp3 220500 441000 882000

xdotool windowfocus --sync "$main"
xdotool key alt+F4
wait_until 20 stopped || fail "the program did not end"
echo "passed"
