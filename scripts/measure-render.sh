#!/usr/bin/env bash
# Measures veltrane-render on one cycle of 600 dots at 100 ms (60.1 s of sound) written to WAV
# and PNG: the best wall-clock time of five runs, and the peak memory.
#
#   scripts/measure-render.sh [path/to/veltrane-render]     (default: build/veltrane_render/...)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
render=${1:-$root/build/veltrane_render/veltrane-render}
[[ -x $render ]] || { echo "measure-render: build it first (cmake --build build)" >&2; exit 1; }
work=$(mktemp -d /tmp/vt-measure-render.XXXXXX)
trap 'rm -rf "$work"' EXIT

# 600 dots over every row and level, neighbours always differing; the tone file's own format.
{
  printf ' 100           600           10            1000          600 \r\n'
  for ((d = 1; d <= 600; d++)); do
    printf ' %-13d %d \r\n' $((1 + (d * 4) % 15)) $((1 << (d % 5)))
  done
} >"$work/pattern.txt"

best=
for run in 1 2 3 4 5; do
  /usr/bin/time -f '%e %M' -o "$work/time" \
    "$render" --wav "$work/out.wav" --png "$work/out.png" "$work/pattern.txt" >/dev/null
  read -r seconds kib <"$work/time"
  if [[ -z $best ]] || awk "BEGIN { exit !($seconds < $best) }"; then best=$seconds; fi
done
echo "measure: render_600_dots_100ms_wav_png_seconds=$best peak_memory_kib=$kib"
