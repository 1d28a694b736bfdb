#!/usr/bin/env bash
# The window shows the selection there is, as a user meets it: Ctrl+A selects
# everything, Right drops the selection, and the Edit menu then offers no Cut (its
# keyboard walk skips what is disabled, so its first entry is Select All, which Delete
# then empties and Ctrl+S saves). A file that does not load leaves the window without a
# document: the caption is the program's name alone.
#
# selection_e2e.sh SONVARIX WORKDIR. Exit 77 (skipped) without Xvfb or xdotool.
# Screenshots of each stage are left in WORKDIR.
set -euo pipefail
exe=$(realpath "$1")
work=$2
. "$(dirname "$0")/common.sh"
require_tools Xvfb xdotool import perl
fresh_workdir config/Tolvenrack
printf '[Settings]\nupdates=0\n' >"$work/config/Tolvenrack/Sonvarix.conf"
make_wav song.wav 16000 1 1
printf '# Notes\nNo audio here.\n' >README.md

start_xvfb
export LC_ALL=C.UTF-8

# 1. Keys right after the window appears: Ctrl+A, then Right.
start_app "$work/song.wav"
main=$(find_window 'song.wav - Sonvarix') || fail "no window for song.wav"
wait_until 20 document_open "$app" || fail "song.wav was not loaded"
loaded=$(open_snapshots "$app")
loaded=${loaded% }
xdotool windowfocus --sync "$main"
xdotool key ctrl+a Right
import -window root "$work/1-dropped.png"

# 2. The Edit menu opens on its first enabled entry. Undo, Redo and Paste have nothing
# to offer yet; with no selection neither have Cut, Copy and Delete, so Return takes
# Select All, and Delete empties the document.
xdotool key alt Right Right Down
import -window root "$work/2-edit-menu.png"
xdotool key Return
xdotool key Delete
wait_until 20 settled_off "$app" "$loaded" || fail "Delete after the Edit menu changed nothing: Cut was offered"
old=$(inode song.wav)
xdotool key ctrl+s
wait_until 20 replaced song.wav "$old" || fail "Ctrl+S did not save song.wav"
wait_until 20 idle "$app" || fail "the save did not end"
[ "$(stat -c %s song.wav)" -eq 44 ] || fail "song.wav holds $(stat -c %s song.wav) bytes, not an empty document"
echo "Right dropped the selection, and the Edit menu offered no Cut"

# 3. A file that does not decode: its message, then a window without a document.
xdotool key ctrl+o
enter_file_name Open "$work/README.md"
# The message box bears the program's name, as the main window now does.
message_box() { xdotool search --onlyvisible --name '^Sonvarix$' | grep -vx "$main" | head -n1 | grep .; }
wait_until 20 message_box >/dev/null || fail "no message for README.md"
import -window root "$work/3-failed.png"
xdotool windowfocus --sync "$(message_box)"
xdotool key Return
wait_until 20 eval '! message_box >/dev/null' || fail "the message did not close"
titled() { [ "$(xdotool getwindowname "$main")" = Sonvarix ]; }
wait_until 20 titled || fail "after a failed load the window is titled '$(xdotool getwindowname "$main")'"
wait_until 20 eval '[ "$(snapshots)" -eq 0 ]' || fail "snapshot files left: $(ls "$work/tmp")"

xdotool windowfocus --sync "$main"
xdotool key alt+F4
wait_until 20 stopped || fail "the program did not end"
echo "passed"
