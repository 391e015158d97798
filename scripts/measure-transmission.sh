#!/usr/bin/env bash
# Measures a real transmission: the program's main window on Qt (offscreen), PortAudio into the
# PulseAudio null sink, the sink's monitor recorded and analysed. Reports underruns, processor
# time per second of sound (goal: at most 2 % of one core) and the dot-boundary timing: a line
# fitted to the boundary times gives the dot clock's drift against the sample clock, and the
# residuals the jitter (goal: 99 % within 2 ms). These are figures, not a test: nothing fails on
# them.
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
ninja -C "$build" test_e2e tone_analyzer >/dev/null

# A sound server of this run's own: another run's stop of the shared one would cut this one off.
VT_PULSE_DIR="$(mktemp -d)"
export VT_PULSE_DIR
trap '"$root/scripts/pulse-null-sink.sh" stop; rm -rf "$VT_PULSE_DIR"' EXIT
eval "$("$root/scripts/pulse-null-sink.sh" start)"
wav="$build/transmission.wav"
out="$build/transmission.txt"
VT_MEASURE_SECONDS="$seconds" VT_MEASURE_WAV="$wav" \
  "$build/tests/test_e2e" --gtest_also_run_disabled_tests \
  --gtest_filter='TransmissionTest.DISABLED_MeasureTransmission' >"$out" 2>&1 || {
  cat "$out" >&2
  exit 1
}
grep -q '^measure:' "$out" || {
  echo "measure-transmission: no figures (is PulseAudio reachable?)" >&2
  cat "$out" >&2
  exit 1
}
sed -n 's/^measure: //p' "$out"

value() { sed -n "s/^measure: .*\b$1=\([-0-9.]*\).*/\1/p" "$out" | head -1; }
cpu="$(value cpu_percent_of_core)"
p99="$(value jitter_p99_ms)"
echo "goals: processor ${cpu} % of one core (goal <= 2), boundary jitter p99 ${p99} ms (goal <= 2)"
echo "recording: $wav (tone_analyzer --dot-ms 100 --dots $wav)"
