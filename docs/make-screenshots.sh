#!/usr/bin/env bash
# docs/make-screenshots.sh [SONVARIX]: screenshots of the main window for the
# documentation, one per way the waveform is drawn, taken from the real program in an X
# server of its own. Three synthetic files of different lengths are opened whole in the
# default window (771 wave columns at 96 pixels per inch):
#   view-peaks.png    30 s at 44.1 kHz, about 1700 frames per column: the peak overview;
#   view-samples.png  0.25 s, about 14 frames per column: the extremes of the samples;
#   view-lines.png    90 frames, about 8.6 columns per frame: lines from sample to
#                     sample with a marker on each.
# Without SONVARIX the program is built in Release first, as tools/run does. Needs Xvfb,
# xdotool, ImageMagick and sox (tools/setup installs them). Not run by the tests.
set -euo pipefail
docs=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$docs")
if [ $# -ge 1 ]; then
  exe=$(realpath "$1")
else
  "$root/tools/setup"
  "$root/tools/build" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DSONVARIX_TESTS=OFF -DSONVARIX_BENCH=OFF >&2
  exe="$root/build/release/app/sonvarix"
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/config" "$work/tmp"

# Waits until the command succeeds, for at most $1 seconds.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# The rate and channels stand before -n, so sox synthesises at that rate and never
# resamples; -R makes the noise the same on every run.
synth() { sox -D -R -r 44100 -c 2 -n -b 16 "$work/$1" synth "${@:2}"; }
synth peaks.wav 30 sine 220 pinknoise tremolo 0.3 70 fade q 2 30 6 vol 0.8
synth samples.wav 0.25 sine 40 pinknoise vol 0.7
synth lines.wav 90s sine 490 triangle 1470 vol 0.8

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_until 20 test -s "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" SONVARIX_GATE="$work/gate"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" QT_QPA_PLATFORM=xcb
unset TEMP TMP WAYLAND_DISPLAY || true

# True once the window shows the waveform: some pixel has the default wave colour.
wave_shown() {
  import -window "$1" "$work/shot.png" 2>/dev/null &&
    [ "$(convert "$work/shot.png" -fill black +opaque 'rgb(0,191,255)' -format '%[fx:maxima.b>0]' info:)" = 1 ]
}

for name in peaks samples lines; do
  "$exe" "$work/$name.wav" >>"$work/app.log" 2>&1 &
  app=$!
  pids+=("$app")
  main=$(timeout 20 xdotool search --sync --onlyvisible --name "^$name\\.wav - Sonvarix\$" | head -n1) ||
    { echo "no window for $name.wav" >&2; exit 1; }
  wait_until 20 wave_shown "$main" || { echo "$name.wav: no waveform shown" >&2; exit 1; }
  cp "$work/shot.png" "$docs/view-$name.png"
  echo "docs/view-$name.png"
  kill "$app"
  wait "$app" || true
done
