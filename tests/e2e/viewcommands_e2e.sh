#!/usr/bin/env bash
# The view and selection commands as a user drives them, in an X server of its own:
# switch the scale to samples and back through the View menu and see the ruler change
# and come back, zoom in with the mouse wheel and out again with View > Zoom Out, type
# a selection into the two edits, tick "Selected" and see it drawn, then press F1 with
# a recording stand-in for the desktop's opener (xdg-open) on PATH.
#
# viewcommands_e2e.sh SONVARIX WORKDIR [DOCS]. Exit 77 (skipped) without Xvfb, xdotool or
# ImageMagick. Screenshots are left in WORKDIR; with DOCS, the main window at three
# zoom levels is also copied there.
set -euo pipefail
exe=$(realpath "$1")
work=$2
docs=${3:+$(realpath -m "$3")}
. "$(dirname "$0")/common.sh"
require_tools Xvfb xdotool import compare perl
fresh_workdir bin shots

# A stereo 16-bit WAV of 40000 frames (5 s at 8000 Hz): two tones under a slow swell,
# so every zoom level shows a different picture.
perl -e 'my $data = "";
  for my $i (0 .. 39999) {
    my $env = 0.2 + 0.8 * abs(sin(3.14159265 * $i / 40000 * 3));
    $data .= pack("s<s<", int(20000 * $env * sin(2 * 3.14159265 * 220 * $i / 8000)),
                          int(12000 * $env * sin(2 * 3.14159265 * 330 * $i / 8000)));
  }
  open(my $f, ">:raw", "tone.wav") or die;
  print $f "RIFF", pack("V", 36 + length $data), "WAVEfmt ", pack("VvvVVvv", 16, 1, 2, 8000, 32000, 4, 16),
    "data", pack("V", length $data), $data;'

# The desktop's opener: records what it was asked to open.
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$@" > "$work/opened.tmp" && mv "$work/opened.tmp" "$work/opened"
EOF
chmod +x "$work/bin/xdg-open"

start_xvfb
export PATH="$work/bin:$PATH"
unset XDG_CURRENT_DESKTOP KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID || true

# Places in the window at its design size of 801 x 507, as the offscreen tests lay it
# out: the waveform from y 53 (its ruler 20 pixels high, its wave area 771 pixels
# wide), the selection edits and the "Selected" box in the lower panel.
ruler=771x20+0+53
wave=771x240+0+74
selstart_at=(130 401)
selstop_at=(130 432)
selected_at=(70 462)

# Captures region $2 (WxH+X+Y, or "" for the whole window) of the main window into $1.
shot() {
  if [ -n "$2" ]; then import -window "$main" -crop "$2" +repage "$1"; else import -window "$main" "$1"; fi
}
# True when two images differ in at least one pixel.
differ() { ! compare -metric AE "$1" "$2" null: 2>/dev/null; }
same() { compare -metric AE "$1" "$2" null: 2>/dev/null; }
# Waits until region $2 differs from (or, with "same", equals) image $3.
region_differs() {
  shot "$work/shots/probe.png" "$1"
  differ "$work/shots/probe.png" "$2"
}
region_equals() {
  shot "$work/shots/probe.png" "$1"
  same "$work/shots/probe.png" "$2"
}
# Waits until region $1 looks the same in two captures in a row (a rendering done).
settled() {
  shot "$work/shots/settle-a.png" "$1"
  shot "$work/shots/settle-b.png" "$1"
  same "$work/shots/settle-a.png" "$work/shots/settle-b.png"
}
# Opens the View menu by the keyboard and runs the keys that follow there.
view_menu() {
  xdotool windowfocus --sync "$main"
  xdotool key alt Right "$@"
}

start_app "$work/tone.wav"
main=$(find_window 'tone.wav - Sonvarix') || fail "no window"
wait_until 20 eval '[ "$(snapshots)" -eq 1 ]' || fail "no snapshot"
# The load has ended when the status bar shows the duration: its place then differs
# from the empty end of the bar.
loaded() {
  shot "$work/shots/duration.png" 100x10+490+493
  shot "$work/shots/bar-end.png" 100x10+690+493
  differ "$work/shots/duration.png" "$work/shots/bar-end.png"
}
wait_until 20 loaded || fail "the load did not end"
# A click at the waveform's left edge leaves the cursor at frame 0 and takes the focus
# from the selection edit, whose blinking caret would change the pictures.
xdotool mousemove --window "$main" 0 200 click 1 mousemove --window "$main" 790 20
wait_until 20 settled "$wave" || fail "the waveform did not settle"
shot "$work/shots/ruler-ms.png" "$ruler"
shot "$work/shots/wave-full.png" "$wave"
shot "$work/shots/zoom-full.png" ""

# 1. View > Scale Format > Samples, then back to Milliseconds: the ruler changes and
# comes back as it was.
view_menu Down Down Down Down Right Down Return
wait_until 10 region_differs "$ruler" "$work/shots/ruler-ms.png" || fail "the samples ruler is not shown"
shot "$work/shots/ruler-samples.png" "$ruler"
view_menu Down Down Down Down Right Return
wait_until 10 region_equals "$ruler" "$work/shots/ruler-ms.png" || fail "the time ruler did not come back"
echo "scale format switched to samples and back"

# 2. Wheel up over the waveform: one step in; three more.
xdotool mousemove --window "$main" 385 200
xdotool click 4
wait_until 10 region_differs "$wave" "$work/shots/wave-full.png" || fail "the wheel did not zoom in"
wait_until 10 settled "$wave" || fail "the zoomed waveform did not settle"
shot "$work/shots/wave-in1.png" "$wave"
shot "$work/shots/zoom-in-1.png" ""
xdotool click 4 click 4 click 4
wait_until 10 region_differs "$wave" "$work/shots/wave-in1.png" || fail "further wheel steps did not zoom in"
wait_until 10 settled "$wave" || fail "the zoomed waveform did not settle"
shot "$work/shots/zoom-in-4.png" ""
# Off the waveform again, so the pointer stays out of later captures.
xdotool mousemove --window "$main" 790 20

# 3. View > Zoom Out four times: the whole document as before.
for i in 1 2 3 4; do view_menu Down Down Return; done
wait_until 10 region_equals "$wave" "$work/shots/wave-full.png" || fail "Zoom Out did not bring the whole document back"
echo "zoomed in with the wheel and out with the menu"

# 4. A selection typed into the edits (the mask skips its ":" and "."): 0.5 s to 3 s,
# frames 4000 to 24000 of 40000, the wave area's columns 77 to 463. A strip inside it
# takes the selection's colour; one outside stays as it was.
inside=10x200+260+94
outside=10x200+620+94
shot "$work/shots/inside-before.png" "$inside"
shot "$work/shots/outside-before.png" "$outside"
type_into() {
  xdotool mousemove --window "$main" "$1" "$2" click 1
  xdotool key ctrl+a
  xdotool type --delay 20 "$3"
}
type_into "${selstart_at[@]}" 00000500
type_into "${selstop_at[@]}" 00003000
xdotool mousemove --window "$main" "${selected_at[@]}" click 1
xdotool mousemove --window "$main" 790 20
wait_until 10 region_differs "$inside" "$work/shots/inside-before.png" || fail "the typed selection is not drawn"
wait_until 10 settled "$wave" || fail "the selection did not settle"
region_equals "$outside" "$work/shots/outside-before.png" || fail "the selection is drawn past its end"
shot "$work/shots/selected.png" ""
echo "typed selection drawn"

# 5. F1: the help's start page handed to the desktop's opener.
xdotool windowfocus --sync "$main"
xdotool key F1
wait_until 10 test -s "$work/opened" || fail "F1 opened nothing"
opened=$(cat "$work/opened")
help_page="file://$(dirname "$exe")/help/index.html"
[ "$opened" = "$help_page" ] || fail "F1 opened '$opened', not '$help_page'"
echo "F1 opened $opened"

# 6. Alt+F4: the program ends and leaves no snapshot.
xdotool windowfocus --sync "$main"
xdotool key alt+F4
wait_until 20 stopped || fail "Alt+F4 did not end the program"
wait "$app" || fail "the program failed: $(cat "$work/app.log")"
test "$(snapshots)" -eq 0 || fail "snapshot files left: $(ls "$work/tmp")"

if [ -n "$docs" ]; then
  mkdir -p "$docs"
  cp "$work/shots/zoom-full.png" "$docs/main-window-zoom-full.png"
  cp "$work/shots/zoom-in-1.png" "$docs/main-window-zoom-in-1.png"
  cp "$work/shots/zoom-in-4.png" "$docs/main-window-zoom-in-4.png"
fi
echo "passed"
