#!/usr/bin/env bash
# Checks the Debian package that `cpack -G DEB` makes from a build folder:
#
#   scripts/check-deb.sh BUILD_DIR
#
# Builds the package into a scratch folder and checks its name and version, that it holds the
# installed files, that every library the programs link directly comes from a package it depends
# on, and that it installs and removes cleanly with dpkg, into a private dpkg root so that this
# machine's own package database is not touched; the program installed there answers --version.
#
# Exit status: 0 all checks passed, 1 a check failed, 77 skipped (a tool is missing).
set -euo pipefail
build=$(cd "${1:?usage: check-deb.sh BUILD_DIR}" && pwd)

for tool in cpack dpkg dpkg-deb objdump readelf ldconfig; do
  command -v "$tool" >/dev/null || {
    echo "check-deb: skipped: $tool is not installed"
    exit 77
  }
done
[[ $(id -u) -eq 0 ]] || command -v fakeroot >/dev/null || {
  echo "check-deb: skipped: installing into a private dpkg root needs root or fakeroot"
  exit 77
}

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=scripts/checks.sh
source "$(dirname "$0")/checks.sh"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  echo "FAIL  cpack -G DEB"
  exit 1
}
debs=("$work"/out/veltrane_*.deb)
deb=${debs[0]}
[[ -f $deb ]] || {
  cat "$work/cpack.log"
  echo "FAIL  cpack -G DEB made no veltrane_*.deb"
  exit 1
}
echo "PASS  cpack -G DEB made $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
check "the package is veltrane 1.0" test "$(field Package) $(field Version)" = "veltrane 1.0"

check "it holds the program, its menu entry, icon, manual page and documentation" \
  has_lines "the package" "$(dpkg-deb -c "$deb" | awk '{print $6}')" ./usr/bin/veltrane \
  ./usr/share/applications/veltrane.desktop ./usr/share/icons/hicolor/scalable/apps/veltrane.svg \
  ./usr/share/icons/hicolor/48x48/apps/veltrane.png ./usr/share/man/man1/veltrane.1 \
  ./usr/share/doc/veltrane/README.md ./usr/share/doc/veltrane/staircase.txt

depends=$(field Depends)
# The package names of Depends, one a line, without versions.
depends_names=$(sed 's/[,|]/\n/g; s/([^)]*)//g; s/ //g' <<<"$depends")
depends_on() { has_lines Depends "$depends_names" "$@"; }
check "it depends on Qt widgets, Qt serial port, PortAudio and the fonts" \
  depends_on libqt6widgets6 libqt6serialport6 libportaudio2 fonts-liberation fonts-dejavu-core

# Each library a program names (DT_NEEDED) must come from a package in Depends: the library of
# the package's architecture, which a cross build's machine holds beside its own (multiarch).
arch=$(field Architecture)
case $arch in
  arm64) ldconfig_tag='AArch64' ;;
  *) ldconfig_tag='x86-64|64bit' ;;
esac
dpkg-deb -x "$deb" "$work/tree"
libraries_covered() {
  local program library path package status=0
  for program in "$work"/tree/usr/bin/*; do
    while read -r library; do
      path=$(ldconfig -p | awk -v lib="$library" -v tag="$ldconfig_tag" '$1 == lib && $0 ~ tag {print $NF; exit}')
      [[ -n $path ]] || path=$(ldconfig -p | awk -v lib="$library" '$1 == lib {print $NF; exit}')
      # dpkg knows a file by the path its package ships, which /usr merging may have moved.
      package=$( (dpkg -S "$path" || dpkg -S "$(readlink -f "$path")" ||
        dpkg -S "${path#/usr}") 2>/dev/null | head -1 | cut -d: -f1)
      if [[ -z $package ]]; then
        echo "$(basename "$program"): $library belongs to no package"
        status=1
      elif ! depends_on "$package" >/dev/null; then
        echo "$(basename "$program"): $library comes from $package, which Depends does not name"
        status=1
      fi
    done < <(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}')
  done
  return $status
}
check "every library the programs link comes from a package in Depends" libraries_covered

# The programs are machine code of the package's architecture.
case $arch in
  arm64) machine='AArch64' ;;
  amd64) machine='Advanced Micro Devices X86-64' ;;
  *) machine='' ;;
esac
programs_of_arch() {
  local program status=0
  for program in "$work"/tree/usr/bin/*; do
    LC_ALL=C readelf -h "$program" | grep -qE "^ *Machine: +$machine\$" || {
      echo "$(basename "$program") is not an ELF program for $machine"
      status=1
    }
  done
  return $status
}
[[ -z $machine ]] || check "the programs are $arch ($machine) programs" programs_of_arch

# Install and remove in a dpkg root of its own; the libraries are this machine's.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(fakeroot)
dpkg_root() { "${sudo[@]}" dpkg --root="$root" --force-depends --force-script-chrootless "$@"; }
# A cross build's package is of a foreign architecture to this machine's dpkg.
[[ $arch == "$(dpkg --print-architecture)" ]] || dpkg_root --add-architecture "$arch"
check "dpkg -i installs it" dpkg_root -i "$deb"
installed_version() {
  # shellcheck disable=SC2086 # the tests' emulator (VT_TEST_EMULATOR), one word or none
  [[ $(env -i PATH=/usr/bin:/bin ${VT_TEST_EMULATOR:-} "$root/usr/bin/veltrane" --version) == "veltrane 1.0" ]]
}
check "the installed program answers --version" installed_version
check "dpkg -r removes it" dpkg_root -r veltrane
nothing_left() {
  local left
  left=$(find "$root" -path "$root/var" -prune -o ! -type d -print)
  [[ -z $left ]] || {
    echo "left behind: $left"
    return 1
  }
}
check "nothing of it is left after the removal" nothing_left

finish_checks check-deb
