#!/usr/bin/env bash
# Measures what veltrane-beacon costs against paplay playing the same sound into the same sink,
# side by side in one run: a cycle of 600 dots at 50 ms (30.05 s) on a UTC instant a few seconds
# ahead (--align 1 --offset), and paplay started at that instant with a recording of the same
# cycle. Processor time (user + system) of each process is read from /proc over the cycle; for
# paplay over its whole life. Goal: the beacon at most 2x paplay. Figures, not a test.
#
#   scripts/measure-beacon.sh
#
# Builds a release tree in build-measure/ (VT_MEASURE_BUILD to change it).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VT_MEASURE_BUILD:-$root/build-measure}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" veltrane-beacon >/dev/null
beacon="$build/beacon/veltrane-beacon"

work="$(mktemp -d)"
VT_PULSE_DIR="$work/pulse"
export VT_PULSE_DIR
trap '"$root/scripts/pulse-null-sink.sh" stop; rm -rf "$work"' EXIT
eval "$("$root/scripts/pulse-null-sink.sh" start)"

# 600 dots of 50 ms over all 15 rows, cycle 601 dots.
tone="$work/600x50.txt"
{
  printf ' 50            600           10            1000          600 \r\n'
  for i in $(seq 0 599); do printf ' %d             1 \r\n' $((1 + i % 15)); done
} >"$tone"

clock_ticks=$(getconf CLK_TCK)
cpu_seconds() {  # utime + stime of a process, seconds
  awk -v hz="$clock_ticks" '{ sub(/.*\) /, ""); print ($12 + $13) / hz }' "/proc/$1/stat"
}
at_instant() {  # sleeps until the UTC second $1 of the minute
  local now
  now=$(date +%s.%N)
  sleep "$(awk -v t="$1" -v n="$now" 'BEGIN { s = t - (n % 60); if (s < 0) s += 60; print s }')"
}

# The cycle's sound, as the sink plays it, for paplay.
wav="$work/cycle.wav"
parec -d tx.monitor --latency-msec=20 --format=s16le --rate=44100 --channels=1 \
  --file-format=wav "$work/raw.wav" &
recorder=$!
sleep 2.2
"$beacon" --cycles 1 --log /dev/null "$tone"
sleep 0.5
kill "$recorder"
wait "$recorder" 2>/dev/null || true
sox "$work/raw.wav" "$wav" silence 1 1 0 reverse silence 1 1 0 reverse
echo "recorded cycle: $(soxi -D "$wav") s"

offset=$(( ($(date +%s) + 8) % 60 ))
"$beacon" --align 1 --offset "$offset" --cycles 1 --log "$work/beacon.log" "$tone" &
pid=$!
at_instant "$offset"
start=$(cpu_seconds "$pid")
/usr/bin/time -f "%U %S" -o "$work/paplay.time" paplay "$wav" &
player=$!
# The beacon ends as soon as its cycle has been heard: read it just before.
sleep 29.9
end=$(cpu_seconds "$pid")
wait "$player" "$pid"
cat "$work/beacon.log"
read -r pu ps <"$work/paplay.time"
awk -v b="$(awk -v e="$end" -v s="$start" 'BEGIN { print e - s }')" \
  -v p="$(awk -v u="$pu" -v s="$ps" 'BEGIN { print u + s }')" 'BEGIN {
  printf "measure: beacon_cpu_s=%.3f paplay_cpu_s=%.3f ratio=%.2f (goal <= 2) (beacon over 29.9 s of its 30.05 s cycle)\n",
         b, p, (p > 0 ? b / p : 0) }'
