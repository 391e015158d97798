#!/usr/bin/env bash
# Checks that a cross build (arm64, run under qemu-user) computes, writes and sounds exactly as the
# machine's own build (amd64) does. Run by ctest in the cross build:
#
#   scripts/same-as-host.sh CROSS_BUILD HOST_BUILD
#
# 1. vt_same_results of both builds prints the same lines: extended arithmetic, numbers written
#    and read as text, row frequencies and gains, tone files written and read back, samples and
#    phase of the synthesizer;
# 2. both save the same tone files, byte for byte, through the program's file code;
# 3. veltrane-render of both writes the same WAV bytes for each of those plans and for the
#    example tone file, at two output levels.
# The cross build's programs run through VT_TEST_EMULATOR (set by ctest).
#
# Exit status: 0 all the same, 1 something differs, 77 skipped (a program of either build missing).
set -euo pipefail
cross=$(cd "${1:?usage: same-as-host.sh CROSS_BUILD HOST_BUILD}" && pwd)
host=$(cd "${2:?usage: same-as-host.sh CROSS_BUILD HOST_BUILD}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
read -r -a emulator <<<"${VT_TEST_EMULATOR:-}"

for build in "$cross" "$host"; do
  for program in tools/same_results/vt_same_results veltrane_render/veltrane-render; do
    [[ -x $build/$program ]] || {
      echo "same-as-host: skipped: $build/$program is not built"
      exit 77
    }
  done
done

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-same.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source=scripts/checks.sh
source "$root/scripts/checks.sh"

on_cross() { "${emulator[@]}" "$cross/$1" "${@:2}"; }
on_host() { "$host/$1" "${@:2}"; }

same_results() {
  on_host tools/same_results/vt_same_results >"$work/host.txt"
  on_cross tools/same_results/vt_same_results >"$work/cross.txt"
  cmp -s "$work/host.txt" "$work/cross.txt" || {
    echo "$(diff "$work/host.txt" "$work/cross.txt" | grep -c '^<') of $(wc -l <"$work/host.txt") lines differ, the first ones (< host, > cross):"
    diff "$work/host.txt" "$work/cross.txt" | head -12
    return 1
  }
}
check "extended arithmetic, number text, frequencies, tone files and samples are the same" same_results

same_tone_files() {
  mkdir -p "$work/host-plans" "$work/cross-plans"
  on_host tools/same_results/vt_same_results --write-plans "$work/host-plans"
  on_cross tools/same_results/vt_same_results --write-plans "$work/cross-plans"
  diff -r "$work/host-plans" "$work/cross-plans"
}
check "the saved tone files have the same bytes" same_tone_files

same_render() { # same_render TONEFILE LEVEL
  local name
  name=$(basename "$1" .txt)$2
  on_host veltrane_render/veltrane-render --level "$2" --wav "$work/$name-host.wav" "$1" >/dev/null
  on_cross veltrane_render/veltrane-render --level "$2" --wav "$work/$name-cross.wav" "$1" >/dev/null 2>&1
  cmp "$work/$name-host.wav" "$work/$name-cross.wav"
}
for plan in "$root/packaging/examples/staircase.txt" "$work"/host-plans/*.txt; do
  for level in -10 0; do
    check "veltrane-render writes the same WAV for $(basename "$plan") at $level dB" same_render "$plan" "$level"
  done
done

finish_checks same-as-host
