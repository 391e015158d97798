#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang++ (address and undefined-behaviour sanitizers)
# and runs each for a given time.
#
#   scripts/fuzz.sh [seconds per target] [target ...]     targets: tone_file number (default: all)
#
# FUZZ_WORKERS=n runs n fuzzing processes per target (libFuzzer's fork mode); default 1.
#
# Scratch output (binaries, the growing corpus, crash files) goes to fuzz/work/, which git
# ignores. The small checked-in corpus of tests/data/fuzz/<target>/ seeds each run; a crash
# leaves its input in fuzz/work/<target>/ and makes the script fail.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(tone_file number)

# clang++ with the fuzzer and sanitizer runtimes comes with the project's packages.
"$root/scripts/setup.sh" --test
cxx=$(command -v clang++-14 || command -v clang++)

work="$root/fuzz/work"
mkdir -p "$work"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer -Wall -Wextra -Werror -I"$root" -I"$root/common")
common_sources=("$root/common/number_text.cpp" "$root/common/rounding.cpp")

build() {
  local target=$1
  local sources=("$root/fuzz/${target}_fuzz.cpp" "${common_sources[@]}")
  case $target in
    tone_file)
      sources+=("$root/plan/tone_file_reader.cpp" "$root/plan/tone_file_writer.cpp"
        "$root/plan/file_system.cpp" "$root/plan/tone_plan.cpp")
      ;;
    number) ;;
    *)
      echo "unknown fuzz target: $target" >&2
      exit 2
      ;;
  esac
  echo "Building $target"
  "$cxx" "${flags[@]}" "${sources[@]}" -o "$work/${target}_fuzz"
}

run() {
  local target=$1
  local out="$work/$target"
  mkdir -p "$out/corpus"
  local seeds=()
  [[ -d "$root/tests/data/fuzz/$target" ]] && seeds+=("$root/tests/data/fuzz/$target")
  local options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
    -artifact_prefix="$out/")
  # A tone file of 600 dot lines is about 10 KiB; let inputs grow past that.
  [[ $target == tone_file ]] && options+=(-max_len=16384)
  [[ ${FUZZ_WORKERS:-1} -gt 1 ]] && options+=(-fork="$FUZZ_WORKERS")
  echo "Fuzzing $target for $seconds s"
  (cd "$out" && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$work/${target}_fuzz" "${options[@]}" "$out/corpus" "${seeds[@]}")
}

for target in "${targets[@]}"; do build "$target"; done
for target in "${targets[@]}"; do run "$target"; done
