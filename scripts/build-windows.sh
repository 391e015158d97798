#!/usr/bin/env bash
# Builds the Windows program on Linux: installs the mingw-w64 cross compiler and Wine (apt-get,
# with sudo when not root), cross-builds it and leaves build-windows/veltrane.exe, one statically
# linked file that needs only the DLLs of Windows itself.
#
# Run it under Wine:  wine build-windows/veltrane.exe
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --windows
cmake -S "$root" -B "$root/build-windows" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-windows" --target veltrane
echo "build-windows.sh: $root/build-windows/veltrane.exe"
