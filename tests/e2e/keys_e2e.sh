#!/usr/bin/env bash
# The program's keys reach the audio from the moment the window appears: started with a
# file, Space plays its first frames; Ctrl+A and Ctrl+C copy all of it, and Ctrl+V and
# Ctrl+S in a second instance put it at the start of the second file. Then every dialog
# the keyboard opens shows its own title alone, whatever file is loaded.
#
# keys_e2e.sh SONVARIX WORKDIR. Exit 77 (skipped) without Xvfb or xdotool. Screenshots
# of each stage are left in WORKDIR.
set -euo pipefail
exe=$(realpath "$1")
work=$2
. "$(dirname "$0")/common.sh"
require_tools Xvfb xdotool import perl cmp
fresh_workdir config/Tolvenrack
# The volume bar at full (its top), so the output holds the samples unchanged; no
# update check.
printf '[Settings]\nvolume=0\nupdates=0\n' >"$work/config/Tolvenrack/Sonvarix.conf"
# Frame i of first.wav holds i + 1 (never silent), second.wav counts down from -1.
make_wav first.wav 16000 1 1
make_wav second.wav 8000 -1 -1
cp second.wav second-before.wav

start_xvfb
export LC_ALL=C.UTF-8

# 1. Started with a file, Space at once: the output receives the file from its first
# frame on.
start_app "$work/first.wav"
main=$(find_window 'first.wav - Sonvarix') || fail "no window for first.wav"
wait_until 20 document_open "$app" || fail "first.wav was not loaded"
xdotool windowfocus --sync "$main"
xdotool key space
begun() { [ -s audio.raw ] && [ "$(runs audio.raw | head -n1 | cut -d' ' -f2)" -ge 8000 ]; }
wait_until 20 begun || fail "Space played nothing: $(runs audio.raw 2>/dev/null | head -n3)"
offset=$(runs audio.raw | head -n1 | cut -d' ' -f1)
cmp <(tail -c +$((offset + 1)) audio.raw | head -c 8000) <(tail -c +45 first.wav | head -c 8000) ||
  fail "the output does not begin with the first frames of first.wav"
import -window root "$work/1-playing.png"
xdotool key space
wait_until 20 silent || fail "Space did not stop playback"

# 2. Ctrl+A, Ctrl+C here; Ctrl+V at the start (Home) of a second instance and Ctrl+S:
# second.wav begins with all of first.wav, then its own frames.
xdotool windowfocus --sync "$main"
xdotool key ctrl+a
paste_into_second_and_save second.wav 'second.wav - Sonvarix' 2-pasted.png Home
[ "$(stat -c %s second.wav)" -eq $((44 + 4 * (16000 + 8000))) ] ||
  fail "second.wav holds $(stat -c %s second.wav) bytes after the paste"
cmp <(tail -c +45 second.wav | head -c 64000) <(tail -c +45 first.wav) ||
  fail "second.wav does not begin with first.wav"
cmp <(tail -c +$((45 + 64000)) second.wav) <(tail -c +45 second-before.wav) ||
  fail "second.wav does not go on with its own frames"
echo "Space played and the paste begins second.wav"

# 3. The dialogs' titles, with second.wav loaded: each names itself alone. The menus
# are reached with the keyboard: Alt, then Left or Right to the menu, Down opens it on
# its first entry, Up from there wraps round to its last.
title_of() {
  local w
  w=$(focus_window "$1") || fail "no dialog titled '$1'"
  name=$(xdotool getwindowname "$w")
  [ "$name" = "$1" ] || fail "the dialog is titled '$name', not '$1'"
  echo "$w"
}
dialog_gone() { ! xdotool search --onlyvisible --name "^$1" >/dev/null; }
check_title() {
  local expected=$1 close=$2
  shift 2
  xdotool windowfocus --sync "$second"
  xdotool key "$@"
  title_of "$expected" >/dev/null
  import -window root "$work/3-$expected.png"
  xdotool key $close
  wait_until 20 dialog_gone "$expected" || fail "the dialog '$expected' did not close"
}
check_title Open Escape ctrl+o
check_title Settings Escape alt Down Up Up Return
check_title 'File Properties' Escape alt Down Up Up Up Return
check_title 'About Sonvarix' Escape alt Left Down Up Return
check_title Amplify alt+c alt Right Right Right Down Up Return
# Save As under an MP3 name asks for the MP3 settings; cancelled, nothing is written.
xdotool windowfocus --sync "$second"
xdotool key alt Down Down Down Down Return
title_of 'Save As' >/dev/null
enter_file_name 'Save As' "$work/third.mp3"
title_of 'MPEG Layer3 Settings' >/dev/null
import -window root "$work/4-mpeg.png"
xdotool key Escape
wait_until 20 dialog_gone 'MPEG Layer3 Settings' || fail "the MP3 settings did not close"
[ ! -e third.mp3 ] || fail "a cancelled save wrote third.mp3"
[ "$(xdotool getwindowname "$second")" = 'second.wav - Sonvarix' ] ||
  fail "the main window is titled '$(xdotool getwindowname "$second")'"

# 4. Both instances end with Alt+F4, leaving no snapshot.
for w in "$second" "$main"; do
  xdotool windowfocus --sync "$w"
  xdotool key alt+F4
done
wait_until 20 stopped || fail "the second instance did not end"
app=$first_app
wait_until 20 stopped || fail "the first instance did not end"
test "$(snapshots)" -eq 0 || fail "snapshot files left: $(ls "$work/tmp")"
echo "passed"
