#!/usr/bin/env bash
# Measures a real transmission: the program's main window on Qt (offscreen), PortAudio into the
# PulseAudio null sink, the sink's monitor recorded and analysed. Reports underruns, the dot-
# boundary timing (a line fitted to the boundary times gives the dot clock's drift against the
# sample clock, and the residuals the jitter; goal: 99 % within 2 ms) and the processor time per
# second of sound, of the program and of each of its threads. A second, short run keeps the
# user-interface thread busy for 150 ms every 2 s and reports whether the sound had a gap.
#
# The processor figure to quote is a ratio: in the same run, into the same sink, bench_pa_sine
# plays a sine through PortAudio in 64-frame callbacks, about the least a program can do to
# play sound (goal: the program at most 2 times that). Both figures depend on the machine and
# its load; their ratio much less. These are figures, not a test: nothing fails on them.
#
#   scripts/measure-transmission.sh [SECONDS]      (default 60; a cycle of 11 dots of 100 ms)
#
# Builds a release tree in build-measure/ (VT_MEASURE_BUILD to change it) and leaves the
# recording in build-measure/transmission.wav for tools/tone_analyzer.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="${VT_MEASURE_BUILD:-$root/build-measure}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" test_e2e tone_analyzer bench_pa_sine >/dev/null

# A sound server of this run's own: another run's stop of the shared one would cut this one off.
VT_PULSE_DIR="$(mktemp -d)"
export VT_PULSE_DIR
reference_pid=""
cleanup() {
  [[ -n "$reference_pid" ]] && kill "$reference_pid" 2>/dev/null || true
  "$root/scripts/pulse-null-sink.sh" stop
  rm -rf "$VT_PULSE_DIR"
}
trap cleanup EXIT
eval "$("$root/scripts/pulse-null-sink.sh" start)"
wav="$build/transmission.wav"
out="$build/transmission.txt"
reference_out="$build/reference.txt"

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
# The yardstick plays silence (gain 0: the sine is still computed and handed over) so that the
# recording holds the program's sound alone. It runs over the program's whole run.
PULSE_SINK="$VT_PULSE_SINK" "$build/bench/bench_pa_sine" --gain 0 >"$reference_out" 2>/dev/null &
reference_pid=$!
VT_MEASURE_SINK="$VT_PULSE_SINK" VT_MEASURE_SECONDS="$seconds" VT_MEASURE_WAV="$wav" \
  "$build/tests/test_e2e" --gtest_also_run_disabled_tests \
  --gtest_filter='TransmissionTest.DISABLED_MeasureTransmission' >"$out" 2>&1 || {
  cat "$out" >&2
  exit 1
}
kill -TERM "$reference_pid"
wait "$reference_pid" || true
reference_pid=""
grep -q '^measure:' "$out" || {
  echo "measure-transmission: no figures (is PulseAudio reachable?)" >&2
  cat "$out" >&2
  exit 1
}
# The user-interface thread's slack: five stalls of 150 ms, no gap wanted.
stalls="$build/stalls.txt"
VT_MEASURE_SINK="$VT_PULSE_SINK" "$build/tests/test_e2e" --gtest_also_run_disabled_tests \
  --gtest_filter='TransmissionTest.DISABLED_MeasureStalls' >"$stalls" 2>&1 || {
  cat "$stalls" >&2
  exit 1
}
sed -n 's/^measure: //p' "$out"
sed -n 's/^stalls: /stalls (user-interface thread kept busy): /p' "$stalls"
sed -n 's/^reference: /reference (bench_pa_sine, 64 frames, same sink): /p' "$reference_out"

value() { sed -n "s/^$1: .*\b$2=\([-0-9.]*\).*/\1/p" "$3" | head -1; }
cpu="$(value measure cpu_percent_of_core "$out")"
reference="$(value reference cpu_percent_of_core "$reference_out")"
p99="$(value measure jitter_p99_ms "$out")"
underruns="$(value measure underruns "$out")"
ratio="$(awk -v a="$cpu" -v b="$reference" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "?" }')"
echo "processor: program ${cpu} %, reference ${reference} % of one core: ratio ${ratio} (goal <= 2)"
echo "goals: ratio ${ratio} (<= 2), underruns ${underruns} (0), boundary jitter p99 ${p99} ms (<= 2)"
echo "load average (1, 5, 15 min) before: ${load_before}, after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "recording: $wav (tone_analyzer --dot-ms 100 --dots $wav)"
