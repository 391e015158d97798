#!/usr/bin/env bash
# Plays the smallest waveOut sine (bench/wave_sine_win32: 1000 Hz at -10 dBFS, 148 buffers of 64
# samples refilled by an event thread) under Wine into a private PulseAudio null sink, records the
# sink's monitor and has the tone analyzer look for gaps. Each gap is told apart as an insertion
# (the sine goes on after the zeros where it stopped: nothing of it was lost, the sound below
# waveOut ran dry) or a replacement (the sine went on under the zeros). Prints the machine's load.
#
#   scripts/measure-wine-sine.sh [SECONDS] [WINDOWS-BUILD-DIR] [LINUX-BUILD-DIR]
#   (defaults: 20, build-windows, build; the Windows build is configured with -DVT_BUILD_BENCH=ON)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
wbuild=${2:-$root/build-windows}
lbuild=${3:-$root/build}
analyzer=$lbuild/tools/tone_analyzer/tone_analyzer
for tool in wine xvfb-run parec python3; do
  command -v "$tool" >/dev/null || { echo "measure-wine-sine: $tool is missing" >&2; exit 1; }
done
[[ -x $analyzer ]] || { echo "measure-wine-sine: build $analyzer first" >&2; exit 1; }
cmake -S "$root" -B "$wbuild" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVT_BUILD_BENCH=ON >/dev/null
cmake --build "$wbuild" --target bench_wave_sine_win32 >/dev/null

out=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-wine-sine.XXXXXX")
export VT_PULSE_DIR=$out/pulse WINEPREFIX=$out/prefix WINEDEBUG=-all
rec_pid=
finish() {
  [[ -n $rec_pid ]] && kill -INT "$rec_pid" 2>/dev/null
  [[ -d $WINEPREFIX ]] && timeout 10 wineserver -k 2>/dev/null
  "$root/scripts/pulse-null-sink.sh" stop >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap finish EXIT
eval "$("$root/scripts/pulse-null-sink.sh" start)"
wineboot -i </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f </dev/null >/dev/null 2>&1
parec --latency-msec=20 -d "$VT_PULSE_MONITOR" --format=s16le --rate=44100 --channels=1 \
  --file-format=wav "$out/sine.wav" 2>/dev/null &
rec_pid=$!
sleep 2.5 # an idle null sink renders 2 s ahead
echo "load before: $(uptime)"
xvfb-run -a wine "$wbuild/bench/bench_wave_sine_win32.exe" "$seconds" </dev/null
echo "load after:  $(uptime)"
sleep 0.5
kill -INT "$rec_pid"
wait "$rec_pid" || true
rec_pid=
"$analyzer" "$out/sine.wav" >"$out/analysis.txt" || true
grep -E '^recording|^faults' "$out/analysis.txt"
python3 - "$out/sine.wav" "$out/analysis.txt" <<'PY'
import math, re, struct, sys, wave
w = wave.open(sys.argv[1]); n = w.getnframes(); x = struct.unpack("<%dh" % n, w.readframes(n))
rate, f = 44100, 1000.0
def phase(lo, hi):
    s = c = 0.0
    for k in range(lo, hi):
        s += x[k] * math.sin(2 * math.pi * f * k / rate); c += x[k] * math.cos(2 * math.pi * f * k / rate)
    return math.atan2(c, s)
wrap = lambda a: (a + math.pi) % (2 * math.pi) - math.pi
for line in open(sys.argv[2]):
    m = re.match(r"\s+gap at ([\d.]+) ms \(sample (\d+)\), length (\d+)", line)
    if not m: continue
    at, length = int(m.group(2)), int(m.group(3))
    if at < 600 or at + length + 600 > n: continue
    shift = wrap(phase(at + length + 8, at + length + 512) - phase(at - 512, at - 8))
    inserted = wrap(-2 * math.pi * f * length / rate)
    kind = "inserted" if abs(wrap(shift - inserted)) < 0.05 else "replaced" if abs(shift) < 0.05 else "other"
    print("gap at %s ms: %d zero samples, %s" % (m.group(1), length, kind))
PY
echo "files in $out"
