#!/usr/bin/env bash
# Times the Windows program's full redraw under Wine on a virtual X display: the cross-built
# bench_redraw_win32 (bench/redraw_win32) in a Wine prefix of its own. Prints the machine's load
# and the program's figures (median, 90th percentile, worst of 40 redraws).
#
#   scripts/measure-win32-redraw.sh [BUILD-DIR]   (default build-windows; configured with
#                                                  -DVT_BUILD_BENCH=ON and built if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows}
for tool in wine xvfb-run x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || { echo "measure-win32-redraw: $tool is missing (scripts/setup.sh --windows)" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVT_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_redraw_win32 >/dev/null
prefix=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-redraw.XXXXXX")
trap 'rm -rf "$prefix" "$prefix.lock"' EXIT
echo "load: $(uptime)"
xvfb-run -a -s "-screen 0 1024x768x24" "$root/scripts/wine-run.sh" --once "$prefix/wine" \
  "$build/bench/bench_redraw_win32.exe"
