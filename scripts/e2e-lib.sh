# shellcheck shell=bash disable=SC2317  # functions run through wait_for and traps
# What the end-to-end runs (gui-e2e.sh, wine-e2e.sh) share; sourced after they set `e2e_name`
# (the name their lines start with) and `root` (the source tree). Once they have made `out`, the
# folder of their screenshots and logs, they call e2e_arm (traps, watchdog, the sound daemon's
# folder).
: "${e2e_name:?set e2e_name before sourcing e2e-lib.sh}" "${root:?set root before sourcing e2e-lib.sh}"

passed=0
failed=0
result() { # result PASS|FAIL TEXT...
  printf '%s  %s\n' "$1" "${*:2}" | tee -a "$out/summary.txt"
  if [[ $1 == PASS ]]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}
# Ends the run early: the steps after this one need what failed.
fatal() {
  result FAIL "$1"
  exit 1
}

skip() {
  echo "$e2e_name: skipped: $*"
  exit 77
}
# need_tools TOOL...: skips the run unless every tool is on PATH.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
  done
}

stop_pid() { # stop_pid PID: TERM, then KILL if it lingers
  local pid=$1
  [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; 1 on timeout.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# start_display: a private Xvfb (it picks a free display number itself); sets xvfb_pid and
# exports DISPLAY.
start_display() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$out/display" >"$out/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_for 20 grep -q . "$out/display" || fatal "Xvfb did not start (see xvfb.log)"
  DISPLAY=":$(head -n1 "$out/display")"
  export DISPLAY
  wait_for 20 xdpyinfo || fatal "Xvfb on $DISPLAY does not answer"
}

xdo() { timeout 10 xdotool "$@"; }
window_by_name() { xdo search --onlyvisible --name "$1" | head -n1; }
# Moves the pointer to a screen position. (xdotool's --sync would wait forever for a move to
# where the pointer already is.)
point_at() {
  [[ $(xdo getmouselocation) == "x:$1 y:$2 "* ]] || xdo mousemove --sync "$1" "$2"
}

# start_recorder NAME: records the null sink's monitor to $out/NAME.wav (sets rec_pid) and waits
# until the recording has caught up: an idle null sink renders about 2 s ahead, and what is
# played before that would be lost.
start_recorder() {
  rec_file="$out/$1.wav"
  parec --latency-msec=20 -d "$VT_PULSE_MONITOR" --format=s16le --rate=44100 --channels=1 \
    --file-format=wav "$rec_file" 2>"$out/$1.parec.log" &
  rec_pid=$!
  wait_for 20 recorded_at_least 22 || fatal "parec records nothing (see $1.parec.log)"
}
recorded_s() { # seconds recorded so far, in tenths (16-bit mono at 44100 Hz)
  local size
  size=$(stat -c %s "$rec_file" 2>/dev/null || echo 0)
  echo $((size * 10 / 88200))
}
recorded_at_least() { (($(recorded_s) >= $1)); }
# stop_recorder: lets half a second more in after the sound ended, then ends the recording.
stop_recorder() {
  local until=$(($(recorded_s) + 5))
  wait_for 10 recorded_at_least "$until" || result FAIL "the recording stalled after Turn Off"
  kill -INT "$rec_pid"
  wait "$rec_pid" || true
  rec_pid=
}

# write_expected ROWS CODES: what the tone analyzer should find, one "frequency-Hz level-dB"
# line per dot, for the start-up parameters (1000 Hz centre, 10 Hz spacing) and output level
# (-10 dB), from the names of two arrays: the dots' tone rows and level codes.
write_expected() {
  local -n rows_=$1 codes_=$2
  {
    echo "# frequency-Hz level-dB of dots 1 to ${#rows_[@]}"
    for i in "${!rows_[@]}"; do
      awk -v r="${rows_[i]}" -v c="${codes_[i]}" \
        'BEGIN { printf "%g %.3f\n", 1000 + 10 * (8 - r), -10 + 20 * log(1 / c) / log(10) }'
    done
  } >"$out/expected.txt"
}

# --- the run's processes, ended by their ids on every way out. A script with processes of its
# own defines stop_more, which runs after the program has been stopped and before the recorder,
# the sound daemon and the display; `summary_note` is added to the line with the counts.

xvfb_pid=
watchdog_pid=
app_pid=
rec_pid=
summary_note=

e2e_cleanup() {
  local status=$?
  trap - EXIT
  set +e
  stop_pid "$app_pid"
  if declare -F stop_more >/dev/null; then stop_more; fi
  if [[ -n $rec_pid ]]; then kill -INT "$rec_pid" 2>/dev/null; fi
  stop_pid "$rec_pid"
  "$root/scripts/pulse-null-sink.sh" stop
  stop_pid "$xvfb_pid"
  stop_pid "$watchdog_pid"
  echo
  echo "$e2e_name: $passed passed, $failed failed$summary_note"
  if [[ $status -eq 0 && $failed -eq 0 ]]; then
    echo "$e2e_name: PASS  (files in $out)"
  else
    [[ $status -eq 0 ]] && status=1
    echo "$e2e_name: FAIL  (files in $out; the program's output is in app.stderr)"
  fi
  exit "$status"
}

# e2e_arm SECONDS: the sound daemon's folder, the cleanup on every way out, a failure line for every failed command, and a
# watchdog that ends the run after SECONDS. Every wait has its own timeout; the watchdog bounds
# the whole run below CTest's limit, so that the cleanup runs rather than CTest's kill. The
# watchdog ends its own sleep when it is stopped (a sleep killed under it would be reported as
# "Terminated").
e2e_arm() {
  # Every run has a sound daemon of its own, in the run's folder, so that no other test's sound
  # reaches its recording.
  export VT_PULSE_DIR="$out/pulse"
  trap e2e_cleanup EXIT
  # shellcheck disable=SC2064  # the limit is fixed now
  trap "result FAIL \"interrupted (a signal, or the $1 s limit of the run)\"; exit 1" INT TERM
  (
    trap 'kill $! 2>/dev/null; exit 0' TERM
    sleep "$1" &
    wait $!
    kill -TERM $$
  ) &
  watchdog_pid=$!
  trap 'result FAIL "line $LINENO: \"$BASH_COMMAND\" failed"' ERR
}
