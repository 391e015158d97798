#!/usr/bin/env bash
# Sets up the machine, builds everything twice (normal, and with address and undefined-behaviour
# sanitizers) and runs every test in both builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# The sound tests play into a PulseAudio daemon with a null sink that this script starts in a
# folder of its own (so it never stops anybody else's) and stops at the end.
VT_PULSE_DIR=$(mktemp -d /tmp/vt-pulse-test.XXXXXX)
export VT_PULSE_DIR
trap '"$root/scripts/pulse-null-sink.sh" stop || true; rm -rf "$VT_PULSE_DIR"' EXIT
eval "$("$root/scripts/pulse-null-sink.sh" start)"

run_build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

# The Windows program first: cross-built, its tests run under Wine (in a Wine prefix made afresh
# for each run), and the Linux build's CTest runs the program itself under Wine.
windows=()
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  rm -rf "$root/build-windows/wine-prefix" "$root/build-windows/wine-prefix-display"
  run_build "$root/build-windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release
  windows=(-DVT_WINDOWS_EXE="$root/build-windows/veltrane.exe")
else
  echo "test.sh: SKIPPED the Windows program's build and tests: mingw-w64 or Wine is missing"
fi

run_build "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${windows[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVT_SANITIZE=ON -DVT_BUILD_BENCH=OFF
