# Helpers of the end-to-end checks, sourced by each of them after it has set `work` (its
# working folder) and `exe` (the program). The program runs in an X server of its own,
# with its own settings folder, temporary folder, playback gate, runtime folder and
# sound output file.
# Every wait polls with a deadline.

# Skips the check (exit 77) when one of the tools named is missing.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
  done
}

# Makes the working folder afresh, with config/, tmp/ and the folders named, and enters it.
fresh_workdir() {
  rm -rf "$work"
  mkdir -p "$work/config" "$work/tmp"
  local dir
  for dir in "$@"; do mkdir -p "$work/$dir"; done
  cd "$work"
}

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

# make_wav NAME FRAMES FIRST STEP: a stereo 16-bit WAV at 8000 Hz whose left sample of
# frame i is FIRST + STEP * i and whose right sample its negation, so any run of frames
# shows where it came from.
make_wav() {
  perl -e 'my ($name, $frames, $first, $step) = @ARGV; my $data = "";
    $data .= pack("s<s<", $first + $step * $_, -($first + $step * $_)) for 0 .. $frames - 1;
    open(my $f, ">:raw", $name) or die;
    print $f "RIFF", pack("V", 36 + length $data), "WAVEfmt ", pack("VvvVVvv", 16, 1, 2, 8000, 32000, 4, 16),
      "data", pack("V", length $data), $data;' "$@"
}

# Every process started here ends with the check.
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# Starts the X server (it writes its display number once it accepts clients) and points
# the program's environment at the working folder.
start_xvfb() {
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  wait_until 20 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
  # A runtime folder of the check's own, as a desktop session gives each user one.
  mkdir -p -m 700 "$work/runtime"
  export XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" SONVARIX_GATE="$work/gate" XDG_RUNTIME_DIR="$work/runtime"
  export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" QT_QPA_PLATFORM=xcb
  unset TEMP TMP WAYLAND_DISPLAY || true
}

# Starts the program with the arguments given, and the variables of `app_env` (NAME=VALUE
# words) added to its environment; its process id is left in `app`.
app_env=()
start_app() {
  env "${app_env[@]}" "$exe" "$@" >>"$work/app.log" 2>&1 &
  app=$!
  pids+=("$app")
}

running() { kill -0 "$app" 2>/dev/null; }
stopped() { ! running; }
# The snapshot files in the temporary folder.
snapshots() { find "$work/tmp" -maxdepth 1 -name '~sv*.tmp' | wc -l; }

# The one visible window whose title is exactly $1 (an extended regular expression that
# ignores case). xdotool matches a dialog's title only up to the dash ("—") Qt puts
# between it and the program's name.
window_named() { xdotool search --sync --onlyvisible --name "^$1\$" | head -n1; }
# The same, waiting at most 20 seconds.
find_window() { timeout 20 bash -c "$(declare -f window_named); window_named '$1'"; }

# A message box or question of the program over its main window $1: a visible window
# that bears the program's name alone, as the main window does without a document.
box_over() { xdotool search --onlyvisible --name '^Sonvarix$' | grep -v -x "$1" | head -n1 | grep .; }
no_box_over() { ! box_over "$1" >/dev/null; }

# The visible window titled $1 given the keyboard focus; its id is printed. A dialog
# may replace its window as it appears, so one that vanished is looked up again.
focus_window() {
  local deadline=$((SECONDS + 20)) w
  until w=$(xdotool search --onlyvisible --name "^$1\$" | head -n1 | grep .) &&
    xdotool windowfocus --sync "$w" 2>/dev/null; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
  echo "$w"
}

# The path $2 typed into the file dialog titled $1, and Return. A Return that the
# dialog's completer takes while it still updates its list leaves the dialog open: it
# is pressed again while the same dialog stays, after a pause long enough for a
# dialog that accepted it to have closed.
enter_file_name() {
  local dialog tries=0
  dialog=$(focus_window "$1") || fail "no dialog '$1'"
  xdotool type --delay 5 "$2"
  xdotool key Return
  while ! wait_until 5 eval '! xdotool search --onlyvisible --name "^$1\$" | grep -qx "$dialog"'; do
    ((++tries < 5)) || fail "the dialog '$1' did not take $2"
    xdotool windowfocus --sync "$dialog" 2>/dev/null && xdotool key Return
  done
}

# What a process is doing, seen from outside: the snapshot files it holds open, and
# whether a document operation runs. Its worker is the process's one thread named
# "QThread"; the operation ends on the main thread after the worker has gone, and the
# window refuses file commands until then, so idle also waits for the main thread to
# sleep (state S), which it does only once no event is pending.
open_snapshots() { ls -l "/proc/$1/fd" 2>/dev/null | grep -o '~sv[0-9A-F]*\.tmp' | sort -u | tr '\n' ' '; }
idle() {
  ! grep -qx QThread /proc/"$1"/task/*/comm 2>/dev/null &&
    [ "$(sed 's/.*) //' /proc/"$1"/task/"$1"/stat 2>/dev/null | cut -d' ' -f1)" = S ]
}
# Idle, holding a snapshot open: a document is loaded.
document_open() { idle "$1" && [ -n "$(open_snapshots "$1")" ]; }
# Idle, holding the snapshot $2 open, or not.
holding() { idle "$1" && grep -q -- "$2 " <<<"$(open_snapshots "$1")"; }
not_holding() { idle "$1" && ! grep -q -- "$2 " <<<"$(open_snapshots "$1")"; }
# Idle with one snapshot open other than $2.
settled_off() {
  local now
  now=$(open_snapshots "$1")
  idle "$1" && [ -n "$now" ] && [ "$now" != "$2 " ] && [ "$(wc -w <<<"$now")" -eq 1 ]
}
# The snapshots $1 holds open that are not $2.
others() { open_snapshots "$1" | tr ' ' '\n' | grep -v -x -- "$2" | grep . || true; }
inode() { stat -c %i "$1"; }
# The file $1 is no longer the one of inode $2: a save has replaced it.
replaced() { [ "$(inode "$1")" != "$2" ]; }
# No instance plays: a playing one holds a shared lock on the playback gate.
silent() { flock -n -x "$work/gate" true; }

# Runs of non-silent frames in a raw stereo 16-bit file: "OFFSET BYTES" per run.
runs() {
  perl -e 'open(my $f, "<:raw", $ARGV[0]) or die; local $/; my $d = <$f>; my $start = -1;
    for (my $i = 0; $i + 4 <= length $d; $i += 4) {
      my $silent = substr($d, $i, 4) eq "\0\0\0\0";
      if (!$silent && $start < 0) { $start = $i }
      if ($silent && $start >= 0) { print "$start ", $i - $start, "\n"; $start = -1 }
    }
    print "$start ", (length($d) - length($d) % 4) - $start, "\n" if $start >= 0;' "$1"
}

# Copies in the running instance, starts a second one on $work/$1 (window title
# pattern $2), clicks its wave at 300,160, presses the keys $4 (if any; "Home" pastes
# at the start), pastes there and saves with Ctrl+S; $3 names the screenshot taken
# after the paste. Afterwards $app is the second instance, $second its window and
# $first_app the first instance.
paste_into_second_and_save() {
  local name=$1 title=$2 shot=$3 keys=${4:-} loaded old
  xdotool key ctrl+c
  wait_until 20 idle "$app" || fail "the copy did not end"
  first_app=$app
  start_app "$work/$name"
  second=$(find_window "$title") || fail "no window for $name"
  wait_until 20 document_open "$app" || fail "$name was not loaded"
  loaded=$(open_snapshots "$app")
  loaded=${loaded% }
  # The second window lies over the first; a click puts its cursor, Ctrl+V pastes there.
  xdotool mousemove --window "$second" 300 160 click 1
  xdotool windowfocus --sync "$second"
  [ -z "$keys" ] || xdotool key $keys
  xdotool key ctrl+v
  wait_until 20 settled_off "$app" "$loaded" || fail "the paste did not end: $(open_snapshots "$app")"
  import -window root "$work/$shot"
  old=$(inode "$name")
  xdotool key ctrl+s
  wait_until 20 replaced "$name" "$old" || fail "Ctrl+S did not save $name"
  wait_until 20 idle "$app" || fail "the save of $name did not end"
}

# Drags a selection in the window $main and saves it with File > Save Selected As
# (the fifth entry) as $work/part.wav, whose first sample tells where it began (the
# caller made original.wav with the left sample of frame f equal to f + 1); $1 is the
# save dialog's title, "Save As" when not given. Sets bytes, frames, start and end.
select_and_save_part() {
  xdotool mousemove --window "$main" 150 160 mousedown 1
  for x in 200 260 320 380 430; do xdotool mousemove --window "$main" "$x" 170; done
  xdotool mouseup 1
  xdotool windowfocus --sync "$main"
  xdotool key alt Down Down Down Down Down Return
  enter_file_name "${1:-Save As}" "$work/part"
  wait_until 20 test -s "$work/part.wav" || fail "part.wav not written"
  wait_until 20 idle "$app" || fail "the save did not end"
  bytes=$(($(stat -c %s part.wav) - 44))
  start=$(($(od -An -t d2 -j 44 -N 2 part.wav | tr -d ' ') - 1))
  frames=$((bytes / 4))
  end=$((start + frames))
  ((frames > 0 && start > 0)) || fail "part.wav holds $frames frames from $start"
  cmp <(tail -c +45 part.wav) <(tail -c +$((45 + 4 * start)) original.wav | head -c "$bytes") ||
    fail "part.wav is not frames $start.. of song.wav"
  echo "selection: frames $start..$end"
  import -window root "$work/1-selected.png"
}

# Fades the selection of the window $main in through the Operations menu, reached with
# the keys given, then steps back with Ctrl+Z and forward with Ctrl+Shift+Z: each step
# holds its snapshot (the one before the fade is $first). Sets faded to the fade's.
fade_undo_redo() {
  xdotool windowfocus --sync "$main"
  xdotool key "$@"
  wait_until 20 eval 'idle "$app" && [ -n "$(others "$app" "$first")" ]' ||
    fail "the fade did not end: $(open_snapshots "$app")"
  faded=$(others "$app" "$first")
  import -window root "$work/2-faded.png"
  xdotool key ctrl+z
  wait_until 20 not_holding "$app" "$faded" || fail "Ctrl+Z did not step back: $(open_snapshots "$app")"
  xdotool key ctrl+shift+z
  wait_until 20 holding "$app" "$faded" || fail "Ctrl+Shift+Z did not step forward: $(open_snapshots "$app")"
}
