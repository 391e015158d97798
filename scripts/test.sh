#!/usr/bin/env bash
# Sets up the machine, builds everything twice (normal, and with address and undefined-behaviour
# sanitizers) and runs every test in both builds. Ends with one summary line of what ran, passed,
# was skipped and failed in each build; the exit status is 0 only when nothing failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --test

# VT_JOBS: the parallelism of the builds and of ctest (on a shared machine, less than all cores).
jobs=${VT_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
# Every process this run starts inherits this mark, by which the check at the end finds what the
# run left behind (and only this run's: other runs on the machine have marks of their own).
VT_TEST_RUN="$$-$(date +%s%N)"
export VT_TEST_RUN
# The sound tests play into a PulseAudio daemon with a null sink that this script starts in a
# folder of its own (so it never stops anybody else's) and stops at the end: VT_PULSE_DIR when
# it is set (the folder is kept), otherwise a fresh one (removed).
keep_pulse_dir=yes
if [[ -z ${VT_PULSE_DIR:-} ]]; then
  VT_PULSE_DIR=$(mktemp -d /tmp/vt-pulse-test.XXXXXX)
  keep_pulse_dir=no
fi
export VT_PULSE_DIR
stop_pulse() {
  "$root/scripts/pulse-null-sink.sh" stop || true
  [[ $keep_pulse_dir == yes ]] || rm -rf "$VT_PULSE_DIR"
}
trap stop_pulse EXIT
eval "$("$root/scripts/pulse-null-sink.sh" start)"

# --- results: each step adds what it ran to its build's counts. A further build or runner (a
# cross build, tests under another system) calls test_build, run_tests on its build folder, or
# add_results with counts of its own, and shows in the summary under its name.

declare -A run=() passed=() skipped=() failed=()
builds=()
step() { printf '\n==> %s\n' "$*"; }

# add_results BUILD RUN PASSED SKIPPED FAILED
add_results() {
  local name=$1
  [[ -v run[$name] ]] || {
    builds+=("$name")
    run[$name]=0 passed[$name]=0 skipped[$name]=0 failed[$name]=0
  }
  run[$name]=$((run[$name] + $2))
  passed[$name]=$((passed[$name] + $3))
  skipped[$name]=$((skipped[$name] + $4))
  failed[$name]=$((failed[$name] + $5))
}

# ctest_results BUILD JUNIT_FILE: counts the cases of a ctest JUnit report. A test that did not
# finish (timed out, crashed) is a failure; disabled and skipped ones count as skipped.
ctest_results() {
  local name=$1 file=$2 total=0 ok=0 skip=0
  if [[ -s $file ]]; then
    total=$(grep -c '<testcase ' "$file" || true)
    ok=$(grep -c '<testcase .*status="run"' "$file" || true)
    skip=$(grep -cE '<testcase .*status="(disabled|notrun|skipped)"' "$file" || true)
  fi
  add_results "$name" "$total" "$ok" "$skip" $((total - ok - skip))
}

# --- steps

# configure DIR CMAKE_ARGS...: quiet when it works, the whole log when it does not.
configure() {
  local dir=$1
  shift
  mkdir -p "$dir"
  if ! cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log"
    echo "test.sh: configuring $dir failed (log above, also in $dir/configure.log)" >&2
    exit 1
  fi
}

# run_tests BUILD DIR CTEST_ARGS...: the tests of one build that the arguments select (a
# selection that holds none says so and runs nothing).
run_tests() {
  local name=$1 dir=$2 report
  shift 2
  if ctest --test-dir "$dir" -N "$@" | grep -q '^Total Tests: 0$'; then
    echo "(no such tests in this build)"
    return 0
  fi
  report=$(mktemp "$dir/ctest-results.XXXXXX.xml")
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 \
    --output-junit "$report" "$@" && [[ ! -s $report ]]; then
    echo "test.sh: ctest in $dir failed without a report" >&2
    add_results "$name" 1 0 0 1
  fi
  ctest_results "$name" "$report"
  rm -f "$report"
}

# test_build BUILD DIR CMAKE_ARGS...: configures, builds and tests one build folder.
test_build() {
  local name=$1 dir=$2
  shift 2
  step "$name: configuring $dir"
  configure "$dir" "$@"
  step "$name: building"
  cmake --build "$dir" -j "$jobs" || {
    echo "test.sh: building $dir failed (errors above)" >&2
    exit 1
  }
  step "$name: unit, widget, serial and sound tests, the install tree and the package"
  run_tests "$name" "$dir" -LE e2e
  step "$name: end-to-end runs (the real program on a virtual display, its sound recorded)"
  run_tests "$name" "$dir" -L e2e
}

# The Windows program first: cross-built, its tests run under Wine (in Wine prefixes made afresh
# for each run); the Linux build's end-to-end runs then include the program itself under Wine.
windows=()
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  rm -rf "$root/build-windows/wine-prefix" "$root/build-windows/wine-prefix-display"
  test_build windows "$root/build-windows" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DVT_BUILD_TESTS=ON
  windows=(-DVT_WINDOWS_EXE="$root/build-windows/veltrane.exe")
else
  echo "test.sh: SKIPPED the Windows program's build and tests: mingw-w64 or Wine is missing"
  add_results windows 1 0 1 0
fi

test_build build "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_BUILD_TESTS=ON \
  "${windows[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  test_build build-asan "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVT_SANITIZE=ON -DVT_BUILD_TESTS=ON \
  -DVT_BUILD_BENCH=OFF

# The arm64 boards' build: cross-built, its tests run under qemu-user (a test that cannot run
# emulated skips with its reason, a child of the build is started through the emulator), and its
# results, tone files and renders compared with those of the amd64 build above.
arm64_start=$SECONDS
"$root/scripts/setup.sh" --arm64
test_build arm64 "$root/build-arm64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVT_BUILD_TESTS=ON -DVT_BUILD_BENCH=OFF -DVT_HOST_BUILD="$root/build"
echo "test.sh: the arm64 build and its tests took $((SECONDS - arm64_start)) s"

# Fuzzing: each target of fuzz/ for 20 s (one minute in all) from the committed seeds.
step "fuzz: each fuzz target for 20 s from the committed seeds in tests/data/fuzz"
fuzz_log="$root/build-fuzz.log"
fuzz_status=0
VT_JOBS=$jobs "$root/scripts/fuzz.sh" 20 | tee "$fuzz_log" || fuzz_status=${PIPESTATUS[0]}
if [[ $fuzz_status -eq 77 ]]; then
  add_results fuzz 1 0 1 0
else
  fuzz_passed=$(grep -c '^PASS  ' "$fuzz_log" || true)
  fuzz_failed=$(grep -c '^FAIL  ' "$fuzz_log" || true)
  # A build or set-up failure shows no target line.
  ((fuzz_status == 0 || fuzz_failed > 0)) || fuzz_failed=1
  add_results fuzz $((fuzz_passed + fuzz_failed)) "$fuzz_passed" 0 "$fuzz_failed"
fi
rm -f "$fuzz_log"

# Nothing this run started may outlive it: every daemon, display server, Wine server and pty
# holder a test starts is stopped by that test. Found by the run's mark in the environment that
# each process was started with (the scan itself runs without it); what is found is named, counts
# as a failure and is ended.
step "leftovers: processes this run started that still run"
stop_pulse
trap - EXIT
leftovers=()
for environ in /proc/[0-9]*/environ; do
  pid=${environ#/proc/}
  pid=${pid%/environ}
  if env -u VT_TEST_RUN grep -qxzF "VT_TEST_RUN=$VT_TEST_RUN" "$environ" 2>/dev/null; then
    leftovers+=("$pid")
  fi
done
if [[ ${#leftovers[@]} -eq 0 ]]; then
  echo "none"
  add_results leftovers 1 1 0 0
else
  for pid in "${leftovers[@]}"; do
    echo "left running: pid $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-200)"
  done
  kill -TERM "${leftovers[@]}" 2>/dev/null || true
  add_results leftovers 1 0 0 1
fi

# --- summary

summary="Summary:"
total_passed=0 total_failed=0
for name in "${builds[@]}"; do
  summary+=" $name: ${run[$name]} run, ${passed[$name]} passed, ${skipped[$name]} skipped,"
  summary+=" ${failed[$name]} failed;"
  total_passed=$((total_passed + passed[$name]))
  total_failed=$((total_failed + failed[$name]))
done
step "summary"
echo "${summary%;}"
echo "$total_passed passed, $total_failed failed"
[[ $total_failed -eq 0 ]]
