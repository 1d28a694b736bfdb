#!/usr/bin/env bash
# bench/compare-edits.sh FILE.wav [RUNS]: every whole-document edit of sonvarix-bench
# beside cp of the file (the limit of moving its bytes) and sox doing the same effect.
# Prints one line per edit: seconds, and the ratios to cp and to sox. Best of RUNS
# (default 3) for every figure; FILE should be a 16-bit stereo WAV.
set -euo pipefail
file=$1
runs=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
bench="$root/build/release/bench/sonvarix-bench"
[ -x "$bench" ] || "$root/tools/build" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DSONVARIX_TESTS=OFF >&2
work=$(mktemp -d "$(dirname "$file")/compare-XXXXXX")
trap 'rm -rf "$work"' EXIT

best() {  # best of $runs whole-process timings of a command, with the output removed and synced before each
  local out=$1; shift
  local b=
  for _ in $(seq "$runs"); do
    rm -f "$out"; sync
    local t
    /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>&1
    t=$(tail -1 "$work/time")
    b=$(python3 -c "print(min(float('$t'), float('${b:-$t}')))")
  done
  echo "$b"
}

bench_best() {  # best of $runs of a sonvarix-bench edit (its own timing: entry point to ready)
  local b=
  for _ in $(seq "$runs"); do
    sync
    local t
    t=$("$bench" edit "$@" "$file" | awk '{print $2}')
    b=$(python3 -c "print(min(float('$t'), float('${b:-$t}')))")
  done
  echo "$b"
}

cp_time=$(best "$work/copy.wav" cp "$file" "$work/copy.wav")
seconds=$(soxi -D "$file" | cut -d. -f1)
echo "cp $cp_time"
printf '%-10s %9s %8s %9s %8s\n' edit seconds "÷ cp" sox "÷ sox"
while read -r op effect; do
  t=$(bench_best "$op")
  s=$(best "$work/sox.wav" sox "$file" "$work/sox.wav" $effect)
  printf '%-10s %9.3f %8.2f %9.2f %8.2f\n' "$op" "$t" "$(python3 -c "print($t/$cp_time)")" "$s" "$(python3 -c "print($t/$s)")"
done <<LIST
normalize gain -n -0.45
amplify vol 1.5
fadein fade $seconds
fadeout fade 0 $seconds $seconds
invert vol -1
reverse reverse
LIST
