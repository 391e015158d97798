#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (CMake, clang, with address and undefined-behaviour
# sanitizers) in build-fuzz/ and runs each for a fixed time from the committed seeds in
# tests/data/fuzz/, one PASS or FAIL line per target with its executions. A crash, a hang or a
# leak fails the target and keeps the input that caused it in build-fuzz/fuzz-crashes/.
#
#   scripts/fuzz.sh [SECONDS-PER-TARGET] [TARGET...]
#
# Targets: tone_file (the reader), tone_file_round_trip (what the writer makes of it reads back),
# number (the number conversions); default all, 60 s each. FUZZ_WORKERS=n runs n processes per
# target (libFuzzer's fork mode). Exit status: 0 no target failed, 1 one did (or the build
# failed), 77 skipped: no clang with libFuzzer (scripts/setup.sh --test installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(tone_file tone_file_round_trip number)
build="$root/build-fuzz"

cxx=$(command -v clang++-14 || command -v clang++ || true)
mkdir -p "$build"
probe="$build/libfuzzer-probe"
if [[ -z $cxx ]] ||
  ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
  "$cxx" -x c++ -fsanitize=fuzzer - -o "$probe" 2>/dev/null; then
  echo "fuzz.sh: SKIPPED: no clang++ with libFuzzer (scripts/setup.sh --test installs them)"
  exit 77
fi
rm -f "$probe"

# A cache made with another compiler would be thrown away by CMake together with the options.
cache="$build/CMakeCache.txt"
if [[ -f $cache ]] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$cache"; then
  rm -rf "$cache" "$build/CMakeFiles"
fi

if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DVT_FUZZ=ON \
  -DVT_BUILD_QT=OFF -DVT_BUILD_TESTS=OFF -DVT_BUILD_BENCH=OFF >"$build/configure.log" 2>&1; then
  cat "$build/configure.log"
  echo "fuzz.sh: configuring $build failed" >&2
  exit 1
fi
if ! cmake --build "$build" -j "${VT_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}" \
  >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  echo "fuzz.sh: building the fuzz targets failed" >&2
  exit 1
fi

crashes="$build/fuzz-crashes"
mkdir -p "$crashes"
failed=0
for target in "${targets[@]}"; do
  # The round trip starts from the reader's seeds.
  seeds="$root/tests/data/fuzz/${target%_round_trip}"
  work="$build/fuzz-work/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  rm -f "$crashes/$target-"*
  options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
    -artifact_prefix="$crashes/$target-")
  # 600 dots fit in 4 KiB ("8,1," is a dot); longer inputs only repeat what a reader has seen,
  # at a cost per byte.
  [[ $target == tone_file* ]] && options+=(-max_len=4096)
  [[ ${FUZZ_WORKERS:-1} -gt 1 ]] && options+=(-fork="$FUZZ_WORKERS")
  inputs=("$work/corpus")
  [[ -d $seeds ]] && inputs+=("$seeds")
  status=0
  (cd "$work" && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/fuzz_$target" "${options[@]}" "${inputs[@]}") >"$work/fuzz.log" 2>&1 ||
    status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log" | tail -n1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/fuzz.log" | tail -n1)
  if [[ $status -eq 0 ]]; then
    echo "PASS  $target: ${runs:-?} executions in $seconds s (${rate:-?} a second)"
  else
    failed=$((failed + 1))
    tail -n 40 "$work/fuzz.log"
    kept=$(find "$crashes" -name "$target-*" -printf '%p ')
    echo "FAIL  $target: status $status after ${runs:-?} executions; input kept: ${kept:-none}" \
      "(log: $work/fuzz.log)"
  fi
done
[[ $failed -eq 0 ]]
