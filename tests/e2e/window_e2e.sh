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
for tool in Xvfb xdotool import perl; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work/config" "$work/tmp"
cd "$work"

fail() {
  echo "FAILED: $*" >&2
  import -window root "$work/failure.png" 2>/dev/null || true
  exit 1
}

# Waits until the command succeeds, for at most $1 seconds.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# A stereo 16-bit WAV of $2 frames at 8000 Hz whose left sample is the frame number and
# whose right sample is its negation, so any run of frames shows where it came from.
make_wav() {
  perl -e 'my ($name, $frames) = @ARGV; my $data = "";
    $data .= pack("s<s<", $_, -$_) for 0 .. $frames - 1;
    open(my $f, ">:raw", $name) or die;
    print $f "RIFF", pack("V", 36 + length $data), "WAVEfmt ", pack("VvvVVvv", 16, 1, 2, 8000, 32000, 4, 16),
      "data", pack("V", length $data), $data;' "$1" "$2"
}
make_wav first.wav 20000
make_wav second.wav 28000

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# The server writes its display number once it accepts clients.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_until 20 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

export XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" SONVARIX_GATE="$work/gate"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
unset TEMP TMP WAYLAND_DISPLAY || true

snapshots() { find "$work/tmp" -maxdepth 1 -name '~sv*.tmp' | wc -l; }
running() { kill -0 "$app" 2>/dev/null; }
stopped() { ! running; }
# The one visible window whose title is exactly $1.
window_named() { xdotool search --sync --onlyvisible --name "^$1\$" | head -n1; }

start_app() {
  "$exe" "$@" >>"$work/app.log" 2>&1 &
  app=$!
  pids+=("$app")
}

# 1. Started with a file: the caption names it.
start_app "$work/first.wav"
main=$(timeout 20 bash -c "$(declare -f window_named); window_named 'first.wav - Sonvarix'") || fail "no window for first.wav"
wait_until 20 test "$(snapshots)" -eq 1 || fail "first.wav made no snapshot"

# 2. Ctrl+O, the path typed into the dialog: the caption names the second file.
xdotool windowfocus --sync "$main"
xdotool key ctrl+o
dialog=$(timeout 20 bash -c "$(declare -f window_named); window_named Open") || fail "no open dialog"
xdotool windowfocus --sync "$dialog"
xdotool type --delay 5 "$work/second.wav"
xdotool key Return
timeout 20 bash -c "$(declare -f window_named); window_named 'second.wav - Sonvarix'" >/dev/null || fail "second.wav not opened"
import -window root "$work/1-opened.png"

# 3. A selection dragged across the waveform (the view fills the client area below the
# tool bar), then File > Save Selected As... by the keyboard: Alt opens the menu bar,
# Down the File menu, four more Downs reach the fifth entry.
xdotool mousemove --window "$main" 150 160 mousedown 1
for x in 200 260 320 380 430; do xdotool mousemove --window "$main" "$x" 170; done
xdotool mouseup 1
xdotool windowfocus --sync "$main"
xdotool key alt Down Down Down Down Down Return
save=$(timeout 20 bash -c "$(declare -f window_named); window_named 'Save As'") || fail "no save dialog"
import -window root "$work/2-save-dialog.png"
xdotool windowfocus --sync "$save"
xdotool type --delay 5 "$work/part"
xdotool key Return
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
main=$(timeout 20 bash -c "$(declare -f window_named); window_named Sonvarix") || fail "no window on the second start"
wait_until 20 bash -c "xdotool getwindowgeometry '$main' | grep -q 'Position: 37,45 '" ||
  fail "the window is not where it was left: $(xdotool getwindowgeometry "$main")"
import -window root "$work/4-restarted.png"
xdotool windowfocus --sync "$main"
xdotool key alt+F4
wait_until 20 stopped || fail "the second Alt+F4 did not end the program"
wait "$app" || fail "the program failed on its second run"
test "$(snapshots)" -eq 0 || fail "snapshot files left after the second run"
echo "passed"
