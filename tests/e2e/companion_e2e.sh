#!/usr/bin/env bash
# A companion program started from the Tools menu outlives the program when the session
# ends: an interrupt from the terminal is refused like any close while the companion
# runs, and SIGTERM or SIGHUP end the program without killing the companion, which ends
# normally (and says so) when its user lets it.
#
# companion_e2e.sh SONVARIX WORKDIR. Exit 77 (skipped) without Xvfb or xdotool.
set -euo pipefail
exe=$(realpath "$1")
work=$2
. "$(dirname "$0")/common.sh"
require_tools Xvfb xdotool import
fresh_workdir bin config/Tolvenrack

# The companion: writes its process id once started, waits until released (at most a
# minute), and writes "ended" as it ends normally; killed, it writes nothing.
cat >bin/halvex <<SCRIPT
#!/bin/sh
echo \$\$ >"$work/started.part" && mv "$work/started.part" "$work/started"
n=0
while [ ! -e "$work/release" ] && [ \$n -lt 1200 ]; do sleep 0.05; n=\$((n+1)); done
[ -e "$work/release" ] || exit 3
echo ended >>"$work/ended"
SCRIPT
chmod +x bin/halvex
printf '[Settings]\npath=%s\n' "$work/bin" >config/Tolvenrack/Halvex.conf

start_xvfb
export LC_ALL=C.UTF-8

for signal in TERM HUP; do
  rm -f started release ended
  start_app
  main=$(find_window Sonvarix) || fail "no window"
  # Tools is the fifth menu; its first entry is the companion.
  xdotool windowfocus --sync "$main"
  xdotool key alt Right Right Right Right Down Return
  wait_until 20 test -s started || fail "the companion did not start"
  companion=$(cat started)
  pids+=("$companion")
  import -window root "$work/running-$signal.png"

  # The interrupt is refused while the companion runs; the end of the session is not.
  kill -INT "$app"
  kill -"$signal" "$app"
  wait_until 20 stopped || fail "SIG$signal did not end the program"
  wait "$app" || fail "the program failed at SIG$signal: $(cat "$work/app.log")"
  kill -0 "$companion" 2>/dev/null || fail "the companion did not outlive the program (SIG$signal)"
  test ! -e ended || fail "the companion ended with the program (SIG$signal)"

  touch release
  wait_until 20 test -s ended || fail "the companion did not end normally when released (SIG$signal)"
  test "$(snapshots)" -eq 0 || fail "snapshot files left: $(ls "$work/tmp")"
done
echo "passed"
