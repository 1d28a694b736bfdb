#!/usr/bin/env bash
# The whole program as a user meets it, in an X server of its own, started in a German
# environment (LANG, LANGUAGE and LC_ALL; the locale need not be installed, Qt reads the
# variables itself): the program chooses German; a selection dragged in the waveform,
# faded in from the Operations menu, undone and redone; copied and pasted into a second
# running instance; the open dialog and the save dialogs titled in German; the document
# saved as MP3 through the MP3 settings dialog; the selection played to its end; English
# chosen in the settings dialog; the window closed with unsaved changes, answering
# Cancel and then No. No snapshot file may stay.
#
# Texts are not read from the screen. The language shows in what the program itself
# tells: the titles of its dialogs, the width of the File menu's window (the German
# captions are longer), and the language each instance records in its settings at exit.
#
# program_e2e.sh SONVARIX WORKDIR [SONVARIX-BENCH]. With the benchmark tool the fade is
# compared with its fade, sample for sample. Exit 77 (skipped) without Xvfb, xdotool or
# ffmpeg. Screenshots of each stage are left in WORKDIR.
set -euo pipefail
exe=$(realpath "$1")
work=$2
bench=${3:+$(realpath "$3")}
. "$(dirname "$0")/common.sh"
require_tools Xvfb xdotool import perl ffmpeg ffprobe
fresh_workdir config/Tolvenrack

# Kept below 16384 in magnitude; no frame is silent.
make_wav song.wav 16000 1 1
make_wav other.wav 12000 -1 -1
cp song.wav original.wav
cp other.wav other-original.wav

# The volume bar at full (its top), no update check; the language is left to be chosen.
conf="$work/config/Tolvenrack/Sonvarix.conf"
printf '[Settings]\nvolume=0\nupdates=0\n' >"$conf"

start_xvfb
app_env=(LANG=de_DE.UTF-8 LANGUAGE=de_DE:de LC_ALL=de_DE.UTF-8)

# The language an instance recorded at exit.
stored_language() { sed -n 's/^language=//p' "$conf"; }
# The width of the visible window of process $2 other than its main window $1: an open
# menu.
popup_width() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$2" 2>/dev/null); do
    [ "$w" != "$1" ] && xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p' && return 0
  done
  return 1
}
# The File menu opened by the keyboard: its window's width.
file_menu_width() {
  local width
  xdotool windowfocus --sync "$main"
  xdotool key alt Down
  width=$(timeout 20 bash -c "$(declare -f popup_width); until popup_width $main $app; do sleep 0.05; done") ||
    fail "the File menu did not open"
  xdotool key Escape Escape
  echo "$width"
}

# 1. The program with song.wav: German is chosen, so the File menu is that wide.
start_app "$work/song.wav"
first_app=$app
main=$(find_window 'song\.wav - Sonvarix') || fail "no window for song.wav"
wait_until 20 document_open "$app" || fail "song.wav was not loaded"
first=$(open_snapshots "$app")
first=${first% }
german_width=$(file_menu_width)
# Ctrl+O: the open dialog is titled in German; Escape cancels it. (Qt writes the title's
# UTF-8 bytes into the Latin-1 WM_NAME that a search matches, so the window is found by
# its ASCII part and its title read whole from _NET_WM_NAME.)
xdotool windowfocus --sync "$main"
xdotool key ctrl+o
dialog=$(focus_window '[^ ]*ffnen') || fail "no open dialog titled in German"
title=$(xdotool getwindowname "$dialog")
[[ $title == "Öffnen"* ]] || fail "the open dialog is titled '$title', not 'Öffnen'"
import -window root "$work/1-open.png"
xdotool key Escape
wait_until 20 eval '! xdotool search --onlyvisible --name "^[^ ]*ffnen\$" | grep -qx "$dialog"' ||
  fail "Escape did not cancel the open dialog"
echo "the open dialog is titled in German"

# 2. A selection dragged across the waveform; File > Save Selected As... (the fifth
# entry, its dialog titled in German) tells the frames it covers.
select_and_save_part 'Speichern unter'

# 3. Operations > Fade In, Ctrl+Z, Ctrl+Shift+Z: each step holds its snapshot. Down
# opens the menu on Play; Up wraps to its end, and eight Ups reach Fade In whichever of
# Pause and Stop are enabled.
fade_undo_redo alt Right Right Right Down Up Up Up Up Up Up Up Up Return
echo "faded in, undone and redone"

# 4. Ctrl+C here; a second instance with other.wav, Ctrl+V where a click put its cursor,
# Ctrl+S, Alt+F4 (saved: no question). It recorded the language it chose: German.
paste_into_second_and_save other.wav 'other\.wav - Sonvarix' 3-pasted.png
xdotool windowfocus --sync "$second"
xdotool key alt+F4
wait_until 20 stopped || fail "Alt+F4 did not end the second instance"
wait "$app" || fail "the second instance failed: $(cat "$work/app.log")"
[ "$(stored_language)" = de ] || fail "the second instance recorded the language '$(stored_language)', not de"
app=$first_app

# other.wav now holds the faded selection where the click put the cursor.
total=$(($(stat -c %s other.wav) - 44))
((total == 48000 + bytes)) || fail "other.wav holds $total bytes of samples, not $((48000 + bytes))"
at=$({ cmp <(tail -c +45 other.wav) <(tail -c +45 other-original.wav) || true; } | grep -o 'byte [0-9]*' | grep -o '[0-9]*')
at=$(((at - 1) / 4 * 4))
cmp <(tail -c +45 other.wav | head -c "$at") <(tail -c +45 other-original.wav | head -c "$at") ||
  fail "the frames before the paste changed"
cmp <(tail -c +$((45 + at + bytes)) other.wav) <(tail -c +$((45 + at)) other-original.wav) ||
  fail "the frames after the paste changed"
# (head reads from a substitution: in a pipe, tail could die of SIGPIPE and fail it)
head -c "$bytes" <(tail -c +$((45 + at)) other.wav) >pasted.raw
if [ -n "$bench" ]; then
  "$bench" edit fadein original.wav --range "$start" "$end" --out reference.snap >/dev/null 2>>"$work/bench.log" ||
    fail "the benchmark tool failed: $(cat "$work/bench.log")"
  cmp pasted.raw <(tail -c +$((45 + 4 * start)) reference.snap | head -c "$bytes") ||
    fail "the pasted frames are not the benchmark tool's fade of the selection"
else
  # A fade from silence to the full selection: no sample grows, the first is near
  # silence, the last as it was.
  perl -e 'open(my $p, "<:raw", $ARGV[0]) or die; open(my $o, "<:raw", $ARGV[1]) or die; local $/;
    my @p = unpack("s<*", <$p>); my @o = unpack("s<*", <$o>);
    for my $i (0 .. $#p) { exit 1 if abs($p[$i]) > abs($o[$i]) || $p[$i] * $o[$i] < 0 }
    exit 1 unless abs($p[0]) * 20 < abs($o[0]) && abs($p[-1]) * 20 > abs($o[-1]) * 19;' \
    pasted.raw <(tail -c +45 part.wav) ||
    fail "the pasted frames are not a fade in of the selection"
fi
echo "pasted the faded $frames frames at frame $((at / 4)) of the second instance"

# 5. File > Save As... (the fourth entry) with a name ending in .mp3: the MP3 settings
# dialog, titled in German, where the bit rate is set to 32 kbit/s in place of 64 and
# Return accepts. (At 8000 Hz the encoder gives at most 64 kbit/s, and its frames below
# 32 kbit/s are too small for the tag that tells decoders the true length.)
xdotool windowfocus --sync "$main"
xdotool key alt Down Down Down Down Return
enter_file_name 'Speichern unter' "$work/song.mp3"
focus_window 'MPEG-Layer-3-Einstellungen' >/dev/null || fail "no MP3 settings dialog titled in German"
# The OK button has the focus; two Tabs reach the bit rate list, "3" picks "32".
xdotool key Tab Tab 3
import -window root "$work/4-mp3-settings.png"
xdotool key Return
find_window 'song\.mp3 - Sonvarix' >/dev/null || fail "the caption does not name song.mp3"
wait_until 20 idle "$app" || fail "the MP3 save did not end"
read -r codec rate channels bitrate < <(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels,bit_rate \
  -of csv=p=0 song.mp3 | tr ',' ' ')
[ "$codec $rate $channels $bitrate" = "mp3 8000 2 32000" ] ||
  fail "song.mp3 is '$codec $rate $channels $bitrate', not 'mp3 8000 2 32000'"
decoded=$(($(ffmpeg -v error -i song.mp3 -f s16le - | wc -c) / 4))
((decoded == 16000)) || fail "song.mp3 decodes to $decoded frames, not 16000"
mp3_sum=$(md5sum <song.mp3)
echo "saved as MP3 at 32 kbit/s, $decoded frames"

# 6. Space plays the selection to its end: the output receives exactly its faded
# samples, once, and falls silent. The fade begins at silence, so the output's one run
# of sound lacks the selection's silent first frames (and any silent last ones).
read -r lead trail < <(perl -e 'open(my $f, "<:raw", $ARGV[0]) or die; local $/; my $d = <$f>;
  my ($n, $l, $t) = (length($d) / 4, 0, 0);
  $l++ while $l < $n && substr($d, 4 * $l, 4) eq "\0" x 4;
  $t++ while $t < $n - $l && substr($d, 4 * ($n - 1 - $t), 4) eq "\0" x 4;
  print 4 * $l, " ", 4 * $t, "\n";' pasted.raw)
sound=$((bytes - lead - trail))
rm -f audio.raw
xdotool windowfocus --sync "$main"
xdotool key space
played() { [ -s audio.raw ] && [ "$(runs audio.raw | wc -l)" -eq 1 ] && [ "$(runs audio.raw | cut -d' ' -f2)" -eq "$sound" ] &&
  [ "$(stat -c %s audio.raw)" -gt "$(($(runs audio.raw | cut -d' ' -f1) + sound + trail))" ]; }
wait_until 30 played || fail "the output did not receive the selection once: $(runs audio.raw 2>/dev/null | head -n3)"
offset=$(($(runs audio.raw | cut -d' ' -f1) - lead))
cmp <(tail -c +$((offset + 1)) audio.raw | head -c "$bytes") pasted.raw ||
  fail "the output's samples differ from the faded selection's"
wait_until 20 silent || fail "playback did not end by itself"
echo "played the $frames faded frames exactly"

# 7. File > Settings (the second entry from the end), titled in German; English chosen
# in the language list (Tab reaches it, "e" picks "en"): the dialog's title turns
# English at once, and so does the File menu, which narrows.
xdotool windowfocus --sync "$main"
xdotool key alt Down Up Up Return
settings=$(focus_window 'Einstellungen') || fail "no settings dialog titled in German"
xdotool key Tab e
find_window 'Settings' >/dev/null || fail "the settings dialog did not turn English"
import -window root "$work/5-english.png"
# OK at (208, 198), 75 x 25.
xdotool mousemove --window "$settings" 245 210 click 1
wait_until 20 eval '! xdotool search --onlyvisible --name "^Settings\$" >/dev/null' || fail "OK did not close the settings"
english_width=$(file_menu_width)
((english_width < german_width)) ||
  fail "the File menu is $english_width pixels wide in English, $german_width in German"
echo "German chosen at start; English chosen in the settings (File menu $german_width, then $english_width pixels wide)"

# 8. Ctrl+Z after the save leaves unsaved changes. Alt+F4 asks; Escape (Cancel) keeps
# the window and the document; Alt+F4 again and "n" (No) ends the program unsaved.
# (The player keeps the faded snapshot it played open: the step back shows as the first
# snapshot opened again.)
holding "$app" "$first" && fail "the first snapshot is open before the step back"
xdotool key ctrl+z
wait_until 20 holding "$app" "$first" || fail "Ctrl+Z did not step back: $(open_snapshots "$app")"
# The question's window has the program's name for its title; only the main window's
# names the document.
question() { box_over "$main"; }
no_question() { no_box_over "$main"; }
xdotool windowfocus --sync "$main"
xdotool key alt+F4
wait_until 20 question >/dev/null || fail "closing with unsaved changes asked nothing"
box=$(question)
import -window root "$work/6-question.png"
xdotool windowfocus --sync "$box"
xdotool key Escape
wait_until 20 no_question || fail "Escape did not answer the question"
running || fail "Cancel ended the program"
# Idle is a moment when the main thread sleeps: wait for one rather than test once.
wait_until 20 document_open "$app" || fail "Cancel closed the document"
xdotool windowfocus --sync "$main"
xdotool key alt+F4
wait_until 20 question >/dev/null || fail "the second close asked nothing"
box=$(question)
xdotool windowfocus --sync "$box"
xdotool key n
wait_until 20 stopped || fail "No did not end the program"
wait "$app" || fail "the program failed: $(cat "$work/app.log")"
[ "$(md5sum <song.mp3)" = "$mp3_sum" ] || fail "song.mp3 changed although No was answered"
[ "$(stored_language)" = en ] || fail "the program recorded the language '$(stored_language)', not en"
test "$(snapshots)" -eq 0 || fail "snapshot files left: $(ls "$work/tmp")"
echo "passed"
