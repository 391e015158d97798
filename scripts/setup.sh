#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages the project needs. Does nothing (quickly) when they are
# all present. Uses sudo when not run as root.
#
#   scripts/setup.sh            what building and running the programs need (the run command)
#   scripts/setup.sh --test     that, and what the tests, benchmarks and fuzz targets need
#   scripts/setup.sh --windows  only what cross-building the Windows program and running it
#                               under Wine need (the Windows build command)
#   scripts/setup.sh --arm64    what building runs (above), and what cross-building for arm64
#                               boards and running the arm64 tests under qemu-user need
#                               (scripts/build-arm64.sh, the test command's arm64 step)
set -euo pipefail

# Building and running.
run_packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev
  portaudio19-dev libasound2-dev
  # ALSA's "pulse" device, through which PortAudio reaches PulseAudio or PipeWire.
  libasound2-plugins
  # "Arial" resolves to Liberation Sans, the dialog faces to DejaVu Sans.
  fonts-liberation fonts-dejavu-core
  # veltrane-render: its sound files and its spectrum.
  libsndfile1-dev libfftw3-dev
  # PTT through a radio's CAT port, rigctld or a CM108 interface (Hamlib), or a GPIO line.
  libhamlib-dev libgpiod-dev
)

# The tests (scripts/test.sh), the benchmarks and the fuzz targets (scripts/fuzz.sh).
test_packages=(
  libgtest-dev libbenchmark-dev
  # The sound tests' private PulseAudio daemon with its null sink, and its recorder.
  pulseaudio pulseaudio-utils
  # The end-to-end run: a virtual display, the mouse and keys, window lookups, screenshots.
  xvfb xauth xdotool x11-utils imagemagick python3
  # scripts/measure-beacon.sh trims the recorded cycle for paplay.
  sox
  # The PTT tests' radio: rigctld with Hamlib's dummy model, read back with rigctl.
  libhamlib-utils
  # The number conversions under a decimal-comma locale.
  locales
  # The install tree: the menu entry's validator and the manual page's renderer.
  desktop-file-utils man-db
  # The beacon's service unit: systemd-analyze rates its hardening.
  systemd
  # The libFuzzer targets.
  clang libclang-rt-14-dev libfuzzer-14-dev
)

# The Windows program: the mingw-w64 cross compiler with the posix thread model (its -win32
# twin has no std::mutex), GoogleTest's sources for its tests, and Wine to run them (64-bit
# only; no i386 architecture needed). The test command runs its tests too. fonts-wine is only a
# recommendation of Wine's, which --no-install-recommends drops: without it the dialog font
# "MS Sans Serif", "Arial" and the caption buttons' glyphs are not Windows' own.
windows_packages=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix googletest
  wine wine64 libwine fonts-wine
)

# arm64 boards: the cross compiler, qemu-user for the arm64 tests, and the arm64 halves of the
# libraries beside the machine's own (Debian multiarch: dpkg learns the arm64 architecture
# first). A library's two halves must have one version, so installing these can upgrade some
# amd64 core packages (libc6, libstdc++6, ...) to the archive's current point release.
arm64_packages=(
  crossbuild-essential-arm64 qemu-user-static
  qt6-base-dev:arm64 qt6-serialport-dev:arm64 qt6-qpa-plugins:arm64
  portaudio19-dev:arm64 libasound2-dev:arm64 libasound2-plugins:arm64
  libsndfile1-dev:arm64 libfftw3-dev:arm64 libhamlib-dev:arm64 libgpiod-dev:arm64
  libgtest-dev:arm64 libbenchmark-dev:arm64
)

packages=("${run_packages[@]}")
case "${1:-}" in
  "") ;;
  --test) packages+=("${test_packages[@]}" "${windows_packages[@]}") ;;
  --windows) packages=("${windows_packages[@]}") ;;
  --arm64) packages+=("${arm64_packages[@]}") ;;
  *)
    echo "usage: $0 [--test | --windows | --arm64]" >&2
    exit 2
    ;;
esac

# installed PACKAGE: installed for this machine's architecture (or for all), or for the one the
# name gives ("qt6-base-dev:arm64"). With a second architecture a plain name can stand for two
# packages, one line each.
native=$(dpkg --print-architecture)
installed() {
  local arch=$native
  [[ $1 != *:* ]] || arch=${1#*:}
  local lines
  lines=$(dpkg-query -W -f='${Status} ${Architecture}\n' "$1" 2>/dev/null || true)
  grep -qE "^install ok installed ($arch|all)\$" <<<"$lines"
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)

if [[ ${1:-} == --arm64 ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${sudo[@]}" dpkg --add-architecture arm64
fi
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  "${apt[@]}" update -qq
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The number conversions are tested under a decimal-comma locale as well.
if [[ ${1:-} == --test ]] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  "${sudo[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo[@]}" locale-gen >/dev/null
fi
