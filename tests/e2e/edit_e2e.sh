#!/usr/bin/env bash
# The edit and playback commands as a user drives them, in an X server of its own: drag
# a selection, save it (which tells the frames it covers), play it with Space and find
# exactly its samples in what the sound output received, stop a second playback with
# Space, fade the selection in from the Operations menu, undo and redo with the keys,
# save, and compare the file with the same fade computed by the benchmark tool; amplify
# it by 150 % typed into the dialog and taken with Enter, likewise; then copy in one
# running instance and paste in a second.
#
# edit_e2e.sh SONVARIX SONVARIX-BENCH WORKDIR. Exit 77 (skipped) without Xvfb or
# xdotool. Screenshots of each stage are left in WORKDIR.
set -euo pipefail
exe=$(realpath "$1")
bench=$(realpath "$2")
work=$3
. "$(dirname "$0")/common.sh"
require_tools Xvfb xdotool import perl
fresh_workdir config/Tolvenrack

# Kept below 16384 in magnitude; no frame is silent.
make_wav song.wav 16000 1 1
make_wav other.wav 12000 -1 -1
cp song.wav original.wav
cp other.wav other-original.wav

# The volume bar at full (its top), no update check.
printf '[Settings]\nvolume=0\nupdates=0\n' >"$work/config/Tolvenrack/Sonvarix.conf"

start_xvfb

# 1. The program with song.wav; a selection dragged across the waveform.
start_app "$work/song.wav"
main=$(find_window 'song.wav - Sonvarix') || fail "no window for song.wav"
wait_until 20 document_open "$app" || fail "song.wav was not loaded"
first=$(open_snapshots "$app")
first=${first% }
select_and_save_part

# 3. Space plays the selection: the output receives exactly its samples, once.
xdotool windowfocus --sync "$main"
rm -f audio.raw
xdotool key space
played() { [ -s audio.raw ] && [ "$(runs audio.raw | wc -l)" -eq 1 ] && [ "$(runs audio.raw | cut -d' ' -f2)" -eq "$bytes" ] &&
  [ "$(stat -c %s audio.raw)" -gt "$(($(runs audio.raw | cut -d' ' -f1) + bytes))" ]; }
wait_until 30 played || fail "the output did not receive the selection once: $(runs audio.raw 2>/dev/null | head -n3)"
offset=$(runs audio.raw | cut -d' ' -f1)
cmp <(tail -c +$((offset + 1)) audio.raw | head -c "$bytes") <(tail -c +45 part.wav) ||
  fail "the output's samples differ from the selection's"
echo "played $frames frames exactly"
wait_until 20 silent || fail "playback did not end by itself"

# 4. Space plays it again and Space stops it: the output's run ends early.
growing() { [ -s audio.raw ] && [ "$(runs audio.raw | wc -l)" -ge 1 ] && [ "$(runs audio.raw | head -n1 | cut -d' ' -f2)" -ge 4000 ]; }
# The player opens the output anew for each playback, which starts a new file.
rm -f audio.raw
xdotool key space
wait_until 20 growing || fail "the second playback did not start"
xdotool key space
wait_until 20 silent || fail "Space did not stop playback"
[ "$(runs audio.raw | wc -l)" -eq 1 ] || fail "more than one run after the stop: $(runs audio.raw)"
read -r offset run < <(runs audio.raw)
((run < bytes)) || fail "Space did not stop playback: $run of $bytes bytes played"
cmp <(tail -c +$((offset + 1)) audio.raw | head -c "$run") <(tail -c +45 part.wav | head -c "$run") ||
  fail "the stopped playback's samples differ from the selection's"
echo "stopped after $((run / 4)) frames"

# 5. Operations > Fade In, Ctrl+Z, Ctrl+Shift+Z, Ctrl+S. Down opens the menu on Play;
# Stop is disabled now and skipped, so two more Downs reach Fade In. The player keeps
# the first snapshot open after playback, so the fade is told by the new one.
fade_undo_redo alt Right Right Right Down Down Down Return
old=$(inode song.wav)
xdotool key ctrl+s
wait_until 20 replaced song.wav "$old" || fail "Ctrl+S did not save song.wav"
wait_until 20 idle "$app" || fail "the save did not end"
"$bench" edit fadein original.wav --range "$start" "$end" --out reference.snap >/dev/null 2>>"$work/bench.log" ||
  fail "the benchmark tool failed: $(cat "$work/bench.log")"
cmp <(tail -c +45 song.wav) <(tail -c +45 reference.snap) || fail "the saved fade differs from the benchmark tool's"
cmp -s song.wav original.wav && fail "song.wav was saved unchanged"
echo "fade, undo, redo and save match the reference"

# 6. Amplify (Increase) from the tool bar (its last effect button, right of Amplify
# (Decrease), in the row below the menu bar): the dialog opens in its value, all of it
# selected, so 150 typed replaces 101 and Enter takes it. Then Ctrl+S.
cp song.wav faded.wav
xdotool mousemove --window "$main" 592 36 click 1
dialog=$(focus_window Amplify) || fail "no Amplify dialog"
import -window root "$work/3-amplify-dialog.png"
xdotool type --delay 5 150
import -window root "$work/4-amplify-typed.png"
xdotool key Return
wait_until 20 eval '! xdotool search --onlyvisible --name "^Amplify\$" | grep -qx "$dialog"' ||
  fail "Enter left the Amplify dialog open"
amplified() { idle "$app" && open_snapshots "$app" | tr ' ' '\n' | grep -v -x -e "$first" -e "$faded" | grep -q .; }
wait_until 20 amplified || fail "the amplification did not end: $(open_snapshots "$app")"
old=$(inode song.wav)
xdotool windowfocus --sync "$main"
xdotool key ctrl+s
wait_until 20 replaced song.wav "$old" || fail "Ctrl+S did not save song.wav"
wait_until 20 idle "$app" || fail "the save did not end"
"$bench" edit amplify faded.wav --param 150 --range "$start" "$end" --out reference.snap >/dev/null 2>>"$work/bench.log" ||
  fail "the benchmark tool failed: $(cat "$work/bench.log")"
cmp <(tail -c +45 song.wav) <(tail -c +45 reference.snap) || fail "the saved gain of 150 % differs from the benchmark tool's"
echo "amplify by the typed 150 % matches the reference"

# 7. Ctrl+C here, Ctrl+V in a second instance at the place clicked, Ctrl+S there.
xdotool windowfocus --sync "$main"
paste_into_second_and_save other.wav 'other.wav - Sonvarix' 5-pasted.png
total=$(($(stat -c %s other.wav) - 44))
((total == 48000 + bytes)) || fail "other.wav holds $total bytes of samples, not $((48000 + bytes))"
# Where the paste went: the first frame where other.wav no longer matches its original.
at=$({ cmp <(tail -c +45 other.wav) <(tail -c +45 other-original.wav) || true; } | grep -o 'byte [0-9]*' | grep -o '[0-9]*')
at=$(((at - 1) / 4 * 4))
cmp <(tail -c +45 other.wav | head -c "$at") <(tail -c +45 other-original.wav | head -c "$at") || fail "the frames before the paste changed"
cmp <(tail -c +$((45 + at)) other.wav | head -c "$bytes") <(tail -c +45 song.wav | tail -c +$((4 * start + 1)) | head -c "$bytes") ||
  fail "other.wav does not hold the copied frames at frame $((at / 4))"
cmp <(tail -c +$((45 + at + bytes)) other.wav) <(tail -c +$((45 + at)) other-original.wav) || fail "the frames after the paste changed"
echo "pasted $frames frames at frame $((at / 4)) of the second instance"

for pid in "$app" "$first_app"; do
  kill -TERM "$pid"
  wait_until 20 bash -c "! kill -0 $pid 2>/dev/null" || fail "the program did not end on SIGTERM"
done
test "$(snapshots)" -eq 0 || fail "snapshot files left: $(ls "$work/tmp")"
echo "passed"
