#!/usr/bin/env bash
# Builds the programs for Raspberry Pi and other arm64 boards on an amd64 Debian machine and
# leaves the package build-arm64/veltrane_1.0_arm64.deb:
#
#   scripts/build-arm64.sh
#
# Installs what it needs (scripts/setup.sh --arm64: the cross compiler, qemu-user and the :arm64
# development packages; apt-get, with sudo when not root), cross-builds Release with
# cmake/aarch64-linux-gnu.cmake, runs the arm64 tests under qemu-user (a test that cannot run
# emulated skips with its reason; the sound tests need the test command's PulseAudio daemon and
# skip without one), and makes the package. Installing the :arm64 packages can upgrade some amd64
# core packages to the archive's current point release (see scripts/setup.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-arm64
"$root/scripts/setup.sh" --arm64

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVT_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j "$(nproc)" \
  --timeout 600 -LE e2e

rm -f "$build"/veltrane_*_arm64.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$build/veltrane_1.0_arm64.deb
[[ -f $deb && $(dpkg-deb -f "$deb" Architecture) == arm64 ]] || {
  echo "build-arm64.sh: no arm64 package was made" >&2
  exit 1
}
qemu-aarch64-static "$build/beacon/veltrane-beacon" --help >/dev/null || {
  echo "build-arm64.sh: veltrane-beacon --help failed under qemu-user" >&2
  exit 1
}
echo "build-arm64.sh: $deb"
