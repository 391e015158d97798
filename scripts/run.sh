#!/usr/bin/env bash
# Sets up the machine with what building and running need, builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# The tests and benchmarks are left out: they need the test command's packages.
mkdir -p "$root/build-run"
cmake -S "$root" -B "$root/build-run" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVT_BUILD_TESTS=OFF -DVT_BUILD_BENCH=OFF >"$root/build-run/configure.log" 2>&1 || {
  cat "$root/build-run/configure.log"
  exit 1
}
cmake --build "$root/build-run" --target veltrane
# Without a display the program says so in one line, with the command that runs it under Xvfb.
exec "$root/build-run/app/veltrane" "$@"
