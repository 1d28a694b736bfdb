#!/usr/bin/env bash
# The waveform view as a user sees it, in an X server of its own: start the program with
# a file whose two channels each hold one constant level, then drag a selection across
# the waveform, press Home, Right and End, and resize the window. After each step a
# screenshot of the window must show, pixel for pixel, the lanes' lines at their rows,
# the waveform's row in each lane in the wave colour, the cursor where the step put it
# and the selection blended over exactly its columns (view_pixels.pl). The default
# window is wide enough to draw from the samples, the resized one narrow enough to draw
# from the peak overview. Last, a three-minute MP3 (long enough to be decoded in
# segments on several cores) must show its waveform across the whole wave area.
#
# view_e2e.sh SONVARIX WORKDIR. Exit 77 (skipped) without Xvfb, xdotool, ImageMagick or
# sox. The screenshots of each step are left in WORKDIR.
set -euo pipefail
exe=$(realpath "$1")
work=$2
pixels="$(cd "$(dirname "$0")" && pwd)/view_pixels.pl"
. "$(dirname "$0")/common.sh"
require_tools Xvfb xdotool import sox perl lame
fresh_workdir

# 40 s of stereo at 8000 Hz: the left channel at +16384 (half of full scale, above the
# lane's centre), the right at -8192 (a quarter, below it).
frames=320000
levels=16384,-8192
sox -D -r 8000 -c 2 -n -b 16 levels.wav synth 40 square 0 remix 1v0.5 2v-0.25
test "$(od -An -v -t d2 -j 44 -w4 levels.wav | sort -u | xargs)" = "16384 -8192" ||
  fail "sox did not write constant levels"
test "$(($(stat -c %s levels.wav) - 44))" -eq $((4 * frames)) || fail "levels.wav does not hold $frames frames"

start_xvfb
export LC_ALL=C.UTF-8

start_app "$work/levels.wav"
main=$(find_window 'levels\.wav - Sonvarix') || fail "no window for levels.wav"

# Takes screenshots of the window until one passes the check, for at most 20 seconds:
# the program paints when it gets to it. check STEP CURSOR SELECTION (view_pixels.pl).
check() {
  local step=$1 deadline=$((SECONDS + 20))
  shift
  until import -window "$main" -depth 8 "ppm:$work/$step.ppm" 2>/dev/null &&
    perl "$pixels" "$work/$step.ppm" check "$frames" "$levels" "$@" >"$work/$step.txt" 2>&1; do
    ((SECONDS < deadline)) || fail "$step: $(cat "$work/$step.txt")"
    sleep 0.1
  done
  echo "$step: $(cat "$work/$step.txt")"
}

# The view's place in the window as the screenshot of step $1 shows it: sets left, ruler,
# ww and bottom (view_pixels.pl).
geometry() {
  local found
  found=$(perl "$pixels" "$work/$1.ppm" geometry 2>&1) || fail "$1: $found"
  read -r left ruler ww bottom <<<"$found"
}

# 1. Loaded: the whole file in view, the cursor at its start.
check 1-loaded home none
geometry 1-loaded
((frames / ww < 512)) || fail "a wave area of $ww columns does not draw from the samples"

# 2. A selection dragged from 30 % to 60 % of the wave area's width: the cursor stays
# where the mouse let go.
a=$((ww * 3 / 10)) b=$((ww * 6 / 10)) y=$(((ruler + bottom) / 2))
xdotool mousemove --window "$main" $((left + a)) "$y" mousedown 1
for x in $((a + 20)) $((a + 60)) $((b - 30)) "$b"; do xdotool mousemove --window "$main" $((left + x)) "$y"; done
xdotool mouseup 1
check 2-selected "x:$b" "$a:$b"

# 3.-5. The keys drop the selection and move the cursor: to the start, one step (the
# frames of one column) right, to the end, on the border of the scale band.
xdotool windowfocus --sync "$main"
xdotool key Home
check 3-home home none
xdotool key Right
check 4-right step none
xdotool key End
check 5-end end none

# 6. Narrower and lower: new lanes, the waveform from the peak overview.
xdotool windowsize --sync "$main" 560 420
check 6-resized end none
ww1=$ww bottom1=$bottom
geometry 6-resized
((frames / ww >= 512)) || fail "a wave area of $ww columns does not draw from the peak overview"
((ww < ww1 && bottom < bottom1)) || fail "the view did not shrink with the window"

xdotool windowfocus --sync "$main"
xdotool key alt+F4
wait_until 20 stopped || fail "Alt+F4 did not end the program"
wait "$app" || fail "the program failed: $(cat "$work/app.log")"

# 7. A long MP3: a tone from start to end, so every column of the overview shows it.
sox -D -r 44100 -c 2 -n -b 16 long.wav synth 180 sine 300 vol 0.6
lame --quiet -f -b 96 long.wav long.mp3
rm long.wav
start_app "$work/long.mp3"
main=$(find_window 'long\.mp3 - Sonvarix') || fail "no window for long.mp3"
deadline=$((SECONDS + 30))
until import -window "$main" -depth 8 "ppm:$work/7-mp3.ppm" 2>/dev/null &&
  perl "$pixels" "$work/7-mp3.ppm" drawn >"$work/7-mp3.txt" 2>&1; do
  ((SECONDS < deadline)) || fail "7-mp3: the waveform is not drawn (columns drawn, width: $(cat "$work/7-mp3.txt"))"
  sleep 0.1
done
echo "7-mp3: columns drawn, width: $(cat "$work/7-mp3.txt")"
xdotool windowfocus --sync "$main"
xdotool key alt+F4
wait_until 20 stopped || fail "Alt+F4 did not end the program"
wait "$app" || fail "the program failed: $(cat "$work/app.log")"
echo "passed"
