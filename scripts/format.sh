#!/usr/bin/env bash
# Formats the C++ sources (the .cpp and .h files git tracks, or the files named) with the
# project's .clang-format, and nothing else: clang-format reads any other file, a CMakeLists.txt
# among them, as C++ and mangles it.
#
#   scripts/format.sh [--check] [FILE...]
#
# --check changes nothing and fails when a file is not formatted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=(-i)
if [[ ${1:-} == --check ]]; then
  mode=(--dry-run -Werror)
  shift
fi
files=()
if [[ $# -gt 0 ]]; then
  for file in "$@"; do
    case $file in
      *.cpp | *.h) files+=("$file") ;;
      *) echo "format.sh: not C++, left alone: $file" >&2 ;;
    esac
  done
else
  mapfile -t files < <(git -C "$root" ls-files -- '*.cpp' '*.h' | sed "s|^|$root/|")
fi
[[ ${#files[@]} -eq 0 ]] || clang-format "${mode[@]}" "${files[@]}"
