#!/usr/bin/env bash
# shellcheck disable=SC2317  # functions run through wait_for, traps and probes
# End-to-end run of the real program, driven as an operator drives it: on a private virtual X
# display (Xvfb), with a private PulseAudio daemon whose null sink is recorded.
#
#   scripts/gui-e2e.sh [PROGRAM [TONE_ANALYZER]]
#
# PROGRAM defaults to build/app/veltrane, TONE_ANALYZER to the tone_analyzer of the same build
# tree. Steps: answer the start-up notice, find the main window, place a dot on the grid and
# erase it again (checked on screenshots), draw a short pattern, drag the view slider, type a
# dot length and apply it, transmit while recording the sink's monitor, check the recording
# with the tone analyzer (frequencies, levels, dot length, no gaps or clicks), save and open
# files through the file dialogs (the spacing's digits, the replace question, LF line ends, no
# settings written), close with Escape and check that the process ended with status 0 and left
# nothing behind.
#
# Exit status: 0 all checks passed, 1 a check failed, 77 skipped (a tool is missing). The
# screenshots, the recording and the logs stay in the folder named at the start and the end.
set -euo pipefail
set -o errtrace

root=$(cd "$(dirname "$0")/.." && pwd)
app=${1:-$root/build/app/veltrane}
analyzer=${2:-$(dirname "$(dirname "$app")")/tools/tone_analyzer/tone_analyzer}
probe=(python3 "$root/tools/gui_probe/gui_probe.py")
# ImageMagick by full path: a stand-in convert may come first on PATH.
import_cmd=/usr/bin/import

e2e_name=gui-e2e
# shellcheck source=scripts/e2e-lib.sh
source "$root/scripts/e2e-lib.sh"
need_tools Xvfb xdotool xdpyinfo xwininfo pulseaudio pactl parec python3
# An emulated build (VT_TEST_EMULATOR, set by ctest) is too slow for the run's timed steps.
[[ -z ${VT_TEST_EMULATOR:-} ]] || skip "under $VT_TEST_EMULATOR: the run times the real program's dots and its sound"
[[ -x $import_cmd && -x /usr/bin/convert ]] || skip "ImageMagick is not installed"
[[ -x $app ]] || { echo "gui-e2e: FAIL: no program at $app" >&2; exit 1; }
[[ -x $analyzer ]] || { echo "gui-e2e: FAIL: no tone analyzer at $analyzer" >&2; exit 1; }

out=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-gui-e2e.XXXXXX")
echo "gui-e2e: screenshots, recording and logs in $out"
sanitized=no
if grep -q __asan_init "$app" 2>/dev/null; then sanitized=yes; fi

summary_note=" (sanitizer build: $sanitized)"
e2e_arm 240

# --- display

start_display
result PASS "Xvfb answers on $DISPLAY"

# --- sound: a private daemon, so that no other test's sound reaches this recording

eval "$("$root/scripts/pulse-null-sink.sh" start)" || fatal "the PulseAudio null sink did not start"
result PASS "PulseAudio null sink $VT_PULSE_SINK in $XDG_RUNTIME_DIR"

# --- the program

# Under the leak checker: with no session bus on this display, libdbus (Qt's xcb platform asks
# for the bus and the autolaunch fails) leaks one read buffer of its own. That is not the
# program's memory; every other leak still fails the run.
printf 'leak:libdbus-1.so\n' >"$out/lsan.supp"
LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$out/lsan.supp" QT_QPA_PLATFORM=xcb \
  "$app" >"$out/app.stdout" 2>"$out/app.stderr" &
app_pid=$!

shoot() { # shoot NAME: the whole screen, plus the main window alone when it is known
  "$import_cmd" -window root "$out/$1.png"
  if [[ -n ${win_geom:-} ]]; then
    /usr/bin/convert "$out/$1.png" -crop "$win_geom" +repage "$out/$1-window.png"
  fi
}

wait_for 60 window_by_name '^Comport$' || fatal "no start-up notice \"Comport\" appeared"
notice=$(window_by_name '^Comport$')
shoot 01-notice
if [[ -z $(window_by_name '^Veltrane v1\.0$') ]]; then
  result PASS "start-up notice \"Comport\" is shown before the main window"
else
  result FAIL "the main window is visible while the start-up notice is shown"
fi
xdo windowfocus --sync "$notice"
xdo key Return
notice_gone() { [[ -z $(window_by_name '^Comport$') ]]; }
wait_for 20 notice_gone || fatal "Enter did not close the start-up notice"
wait_for 30 window_by_name '^Veltrane v1\.0$' || fatal "no main window \"Veltrane v1.0\" appeared"
win=$(window_by_name '^Veltrane v1\.0$')
result PASS "Enter answers the notice; main window \"Veltrane v1.0\" is shown"

read -r win_x win_y win_w win_h < <(xwininfo -id "$win" | awk '
  /Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
  /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}')
win_geom="${win_w}x${win_h}+${win_x}+${win_y}"

# The client area's position: the grid's stripe pattern, below the menu bar. Polled because
# the first paint may come a moment after the window is mapped.
origin() { "${probe[@]}" origin "$out/02-start.png" "$win_x" "$win_y" "$win_w" "$win_h"; }
shot_origin() { shoot 02-start && origin; }
wait_for 10 shot_origin || fatal "the tone grid is not on the screen ($out/02-start.png)"
read -r ox oy < <(origin)
result PASS "main window ${win_w}x${win_h} at ($win_x,$win_y); client area starts at" \
  "($((ox - win_x)),$((oy - win_y))) in it, below the menu bar"

# --- acting on the client area

view=3000 # the view slider's position; 3000 puts dot 0 at the left edge
click() { # click X Y [BUTTON]: client coordinates
  point_at $((ox + $1)) $((oy + $2))
  xdo click "${3:-1}"
}
# screen_shows SECONDS NAME PROBE-COMMAND ARGS...: screenshots until the probe agrees.
screen_shows() {
  local seconds=$1 name=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  while true; do
    shoot "$name"
    if "${probe[@]}" "$1" "$out/$name.png" "$ox" "$oy" "${@:2}" >"$out/$name.probe"; then
      return 0
    fi
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
check_screen() { # check_screen SECONDS NAME DESCRIPTION PROBE-COMMAND ARGS...
  local seconds=$1 name=$2 text=$3
  shift 3
  if screen_shows "$seconds" "$name" "$@"; then
    result PASS "$text"
  else
    result FAIL "$text: $(cat "$out/$name.probe") ($out/$name.png)"
  fi
}

check_screen 5 02-start "PTT label reads in blue at start" ptt blue
# The bottom row of the controls at y 200 to 228 (the overview, dark blue) is inside the
# client area, below the menu bar.
check_screen 5 02-start "the overview's bottom row (y 227) is visible" \
  pixels darkblue 10,227 300,227 609,227
if [[ -z $("${probe[@]}" marks "$out/02-start.png" "$ox" "$oy" blue) ]]; then
  result PASS "the grid starts without dot marks"
else
  result FAIL "dot marks on the grid at start ($out/02-start.png)"
fi

# Grid editing: a left click at (250, 48) places dot 42 in row 8 (250 / 6 = 41.67, 48 / 6 = 8);
# a right click anywhere in that column erases it.
click 250 48
check_screen 5 03-dot-placed "left click at (250,48) shows a blue mark for dot 42, row 8" \
  mark "$view" 42 8 blue
click 250 20 3
check_screen 5 04-dot-erased "right click at (250,20) erases dot 42" no-mark "$view" 42

# The pattern to transmit: dots 1 to 10, dots 5 and 6 at -12 dB, the others at 0 dB. Row R
# sounds at 1000 + 10 (8 - R) Hz with the start-up parameters; neighbours differ, so every
# boundary shows. The last dot is at 0 dB because the untouched dots after it hold the sine's
# last value at gain 1 (a step, by design, after a quieter dot).
rows=(2 4 6 8 10 12 14 3 8 13)
codes=(1 1 1 1 4 4 1 1 1 1)
level_option_x=([1]=238 [4]=308) # the "0dB" and "-12dB" options
code=1
for i in "${!rows[@]}"; do
  if [[ ${codes[i]} -ne $code ]]; then
    code=${codes[i]}
    click "${level_option_x[code]}" 165
  fi
  click $((6 * (i + 1))) $((6 * rows[i]))
done
pattern_ok=yes
for i in "${!rows[@]}"; do
  colour=blue
  [[ ${codes[i]} -eq 4 ]] && colour=green
  screen_shows 5 05-pattern mark "$view" $((i + 1)) "${rows[i]}" "$colour" || pattern_ok=no
done
if [[ $pattern_ok == yes ]]; then
  result PASS "10 dots placed: blue marks at 0 dB, green ones after choosing \"-12dB\""
else
  result FAIL "pattern marks: $(cat "$out/05-pattern.probe") ($out/05-pattern.png)"
fi

# View slider: dragging the thumb to the right pushes the grid to the right by as many pixels
# as the position grew (bare window background shows at its left); dragging it back brings the
# grid back to the left edge, give or take the positions of one pixel of thumb travel.
drag_slider() { # drag_slider PIXELS SHOT: drags the thumb found on SHOT, in steps as a hand does
  local x y step=$(($1 > 0 ? 2 : -2)) moved=0
  read -r x y < <("${probe[@]}" thumb "$out/$2.png" "$ox" "$oy")
  point_at $((ox + x)) $((oy + y))
  xdo mousedown 1
  while ((moved != $1)); do
    moved=$((moved + step))
    point_at $((ox + x + moved)) $((oy + y))
  done
  xdo mouseup 1
}
dot1_x() { # dot1_x SHOT: client x of dot 1's mark (row 2, blue)
  "${probe[@]}" marks "$out/$1.png" "$ox" "$oy" blue | tr ' ' '\n' | sed -n 's/,12$//p' |
    head -n1
}
# grid_moved SHOT FROM_X: a new screenshot shows dot 1's mark away from FROM_X; writes its x.
grid_moved() {
  local x
  shoot "$1"
  x=$(dot1_x "$1")
  [[ -n $x && $x -ne $2 ]] && echo "$x" >"$out/$1.x"
}
slider_ok=no
if "${probe[@]}" thumb "$out/05-pattern.png" "$ox" "$oy" >/dev/null; then
  drag_slider 20 05-pattern
  if wait_for 5 grid_moved 06-slider-right 6; then
    view=$((3000 + $(cat "$out/06-slider-right.x") - 6))
    if "${probe[@]}" mark "$out/06-slider-right.png" "$ox" "$oy" "$view" 5 10 green >/dev/null &&
      ((view > 3000)); then
      drag_slider -20 06-slider-right
      if wait_for 5 grid_moved 07-slider-back $((view - 2994)); then
        back=$(($(cat "$out/07-slider-back.x") - 6))
        ((back > -15 && back < 15)) && slider_ok=yes
        view=$((3000 + back))
      fi
    fi
  fi
fi
if [[ $slider_ok == yes ]]; then
  result PASS "dragging the view slider 20 px right moves the grid $(($(cat \
    "$out/06-slider-right.x") - 6)) px right; dragging it back returns it (offset $back px)"
else
  result FAIL "view slider drag: see 06-slider-right.png and 07-slider-back.png"
fi

# set_field X OK_X TEXT: types TEXT into the field at client (X, 120) and presses its OK button.
set_field() {
  xdo windowfocus --sync "$win"
  click "$1" 120
  xdo key --clearmodifiers ctrl+a
  xdo type --delay 20 "$3"
  click "$2" 120
}

# A parameter field: 200 ms dots, typed into "Dot length (ms)" and applied with its OK button.
# The recording below shows whether it took effect (the start-up value is 100 ms).
dot_ms=200
set_field 240 290 "$dot_ms"

# --- transmission, recorded from the sink's monitor

start_recorder tx

click 37 120 # "Turn On"
check_screen 10 08-transmitting "\"Turn On\" keys the transmitter: PTT label in red" ptt red
# The overview (client x 10, y 200) shows dot D in row R by two pixels at (10 + D, 207 + R),
# white at 0 dB and silver at -12 dB.
check_screen 5 08-transmitting "the overview shows the pattern after \"Turn On\"" \
  pixels white 11,209 11,210 18,210 18,211
check_screen 5 08-transmitting "the overview shows the -12 dB dots in silver" \
  pixels silver 15,217 15,218 16,219 16,220
# The overview's red progress box covers columns 1 to dotIndex - 2 of its top rows: wait until
# the sequencer has passed dot 13, so that dots 1 to 10 have been heard completely (the sound
# lags the dots by the 214.8 ms of queued buffers) before the transmission is turned off.
screen_shows 30 09-progress pixels red 22,201 ||
  result FAIL "the transmission did not progress to dot 14 ($out/09-progress.png)"
click 37 120 # "Turn Off"
check_screen 10 10-stopped "\"Turn Off\" releases the transmitter: PTT label in blue" ptt blue
stop_recorder

# What was sent: frequency of each dot's row and level -10 dB (the output level at start)
# minus the level code's 6 dB steps.
write_expected rows codes
if "$analyzer" --dots --dot-ms "$dot_ms" --expect "$out/expected.txt" "$out/tx.wav" \
  >"$out/analysis.txt" 2>&1; then
  result PASS "recording: the 10 dots at their rows' frequencies and levels; no gaps, clicks" \
    "or phase jumps"
else
  result FAIL "recording does not match the pattern: $(grep -E 'faults|expected|off' \
    "$out/analysis.txt" | tr '\n' ' ') (see analysis.txt)"
fi
measured_ms=$(sed -n 's/.*timing: .* dot_ms=\([0-9.]*\).*/\1/p' "$out/analysis.txt")
# The dot timer's period is the platform's timer; 10 % tells 200 ms from the 100 ms of start-up.
if [[ -n $measured_ms ]] &&
  awk -v m="$measured_ms" -v d="$dot_ms" 'BEGIN { exit !(m > 0.9 * d && m < 1.1 * d) }'; then
  result PASS "dot length typed into its field and applied: dots last $measured_ms ms"
else
  result FAIL "dots last ${measured_ms:-?} ms, expected $dot_ms ms (see analysis.txt)"
fi

# file_menu ITEM: opens "File" on the menu bar (above the client area) and picks its ITEMth item.
file_menu() {
  xdo windowfocus --sync "$win"
  point_at $((ox + 15)) $(((win_y + oy) / 2))
  xdo click 1
  sleep 0.3
  for _ in $(seq "$1"); do xdo key Down; done
  xdo key Return
}
# in_dialog TITLE PATH: types PATH into the file dialog TITLE and confirms it.
in_dialog() {
  wait_for 20 window_by_name "^$1\$" || return 1
  local dialog
  dialog=$(window_by_name "^$1\$")
  xdo windowfocus --sync "$dialog"
  sleep 0.3
  xdo key --clearmodifiers ctrl+a
  xdo type --delay 10 "$2"
  xdo key Return
  gone() { [[ -z $(window_by_name "^$1\$") ]]; }
  wait_for 20 gone "$1"
}

# --- an absurd spacing, then a busy window: neither may leave a mark on the next transmission

# Spacing 1e39 is infinite as a single: every dot's frequency is unusable and plays silence.
set_field 460 510 1e39
click 37 120 # "Turn On"
sleep 1
click 37 120 # "Turn Off"
check_screen 10 20-absurd-off "a transmission with spacing 1e39 turns off" ptt blue
set_field 460 510 10
set_field 240 290 100

start_recorder tx2
click 37 120 # "Turn On"
# File > Open, cancelled, twice while the dots play: the window is busy building the dialog.
file_dialog() { [[ -n $(window_by_name '^Choose tone file$') ]]; }
file_dialog_gone() { ! file_dialog; }
for _ in 1 2; do
  file_menu 1
  wait_for 10 file_dialog || result FAIL "File > Open showed no \"Choose tone file\" dialog"
  # Escape to the dialog once it has the focus (a slow build shows it late).
  cancel_dialog() {
    file_dialog_gone && return 0
    xdo windowfocus --sync "$(window_by_name '^Choose tone file$')" && sleep 0.3 &&
      xdo key Escape && sleep 0.5 && file_dialog_gone
  }
  wait_for 10 cancel_dialog || result FAIL "Escape did not cancel the file dialog"
done
shoot 21-after-dialogs
# end_checked_run SHOT ANALYSIS PASS-TEXT FAIL-TEXT: once the sequencer has passed dot 13
# (SHOT-progress shows it), turns off, ends the recording and checks it against the pattern at
# 100 ms dots.
end_checked_run() {
  screen_shows 30 "$1-progress" pixels red 22,201 ||
    result FAIL "the transmission did not progress to dot 14 ($out/$1-progress.png)"
  click 37 120 # "Turn Off"
  screen_shows 10 "$1-stopped" ptt blue || result FAIL "\"Turn Off\" left the PTT label red"
  stop_recorder
  if "$analyzer" --dots --dot-ms 100 --expect "$out/expected.txt" "$rec_file" \
    >"$out/$2" 2>&1; then
    result PASS "$3"
  else
    result FAIL "$4: $(grep -E 'faults|expected|off' "$out/$2" | tr '\n' ' ') (see $2)"
  fi
}
end_checked_run 22 analysis2.txt \
  "after spacing 1e39 and back to 10, every dot sounds at its row's frequency" \
  "the transmission after spacing 1e39"
# The whole dots, without the first and the last sound of the recording. A tick late by up to a
# quarter of its period keeps the dot clock's schedule (platform/timer_table.h), so the dot after
# it is shorter by that much; a later tick, a stall, starts a whole period.
shortest=$(awk '$1 ~ /^[0-9]+$/ && $NF != "silent" { n++; len[n] = $3 }
  END { m = 1e9; for (i = 2; i < n; i++) if (len[i] < m) m = len[i]; print m }' "$out/analysis2.txt")
if awk -v m="$shortest" 'BEGIN { exit !(m >= 75 && m < 1e9) }'; then
  result PASS "with File > Open opened and cancelled twice at 100 ms dots, the shortest whole" \
    "dot lasts $shortest ms"
else
  result FAIL "a dot was cut to $shortest ms while the file dialog opened (see analysis2.txt)"
fi

# --- a frozen display: the X server stopped in the middle of a dot. The window's thread waits
# on the server from its next drawing that needs it, at a tick up to two dots after the stop
# (Qt waits until the server has taken the previous picture), and stays held until the server
# goes on: a stop of 0.7 s holds it at least 0.5 s. The sound device refills on meanwhile: the
# dot in progress lasts the stall longer, and the sound has no gap.

start_recorder tx3
click 37 120 # "Turn On"
sleep 0.75   # 100 ms dots: dot 7 has begun
kill -STOP "$xvfb_pid"
sleep 0.7
kill -CONT "$xvfb_pid"
end_checked_run 24 analysis3.txt \
  "with the X server stopped for 0.7 s, every dot sounds, without a gap or click" \
  "the transmission with the X server stopped"
# The longest of the pattern's dots (the first sound is the last run's, the last the empty dots
# after the pattern).
longest=$(awk '$1 ~ /^[0-9]+$/ && $NF != "silent" { n++; len[n] = $3 }
  END { m = 0; for (i = 2; i < n; i++) if (len[i] > m) m = len[i]; print m }' "$out/analysis3.txt")
if awk -v m="$longest" 'BEGIN { exit !(m >= 500) }'; then
  result PASS "the dot playing while the X server was stopped lasts $longest ms (at least 500)"
else
  result FAIL "the longest dot lasts $longest ms: the stop of the X server cut it short or" \
    "did not hold the window (see analysis3.txt)"
fi

# --- files and keys: a spacing saved as the digits round it, the replace question, an arrow
# key on the level options, a file with LF line ends, and no settings written by the dialogs

files="$out/files"
mkdir -p "$files"
printf 'old\r\n' >"$files/beacon.txt"
printf '100 3 10 1000 8\n8 1\n3 4\n' >"$files/lf.txt"
config=${XDG_CONFIG_HOME:-$HOME/.config}
touch "$out/before-dialogs"
sleep 1 # find's -newer compares whole seconds on some file systems
# The spacing's 8th significant digit is a 5 followed by more digits: the 7 kept stay.
click 460 120
xdo key --clearmodifiers ctrl+a
xdo type --delay 20 "2.5747025"
click 510 120
file_menu 2
if in_dialog 'Save file as:' "$files/spacing.txt" && wait_for 10 test -s "$files/spacing.txt" &&
  head -n1 "$files/spacing.txt" | grep -q ' 2\.574702 '; then
  result PASS "spacing 2.5747025 is saved as \" 2.574702 \""
else
  result FAIL "saving the spacing: $(head -n1 "$files/spacing.txt" 2>/dev/null | tr -d '\r')"
fi
file_menu 2
if in_dialog 'Save file as:' "$files/beacon.old.txt" && wait_for 10 window_by_name '^Save to file$'
then
  shoot 12-replace-question
  xdo windowfocus --sync "$(window_by_name '^Save to file$')"
  xdo key Escape
  question_gone() { [[ -z $(window_by_name '^Save to file$') ]]; }
  if wait_for 10 question_gone && [[ $(cat "$files/beacon.txt") == $'old\r' ]]; then
    result PASS "saving as beacon.old.txt asks before replacing beacon.txt; Escape keeps it"
  else
    result FAIL "after the replace question beacon.txt holds: $(tr -d '\r' <"$files/beacon.txt")"
  fi
else
  shoot 12-replace-question
  result FAIL "no replace question for beacon.old.txt ($out/12-replace-question.png)"
fi
# The level options are one group: Right on the focused "0dB" selects "-6dB" as a click would.
xdo windowfocus --sync "$win"
click 238 165
xdo key Right
click 180 30
check_screen 5 13-arrow-level "Right on the \"0dB\" option: the next dot gets the -6dB violet" \
  mark "$view" 30 5 violet
file_menu 1
if in_dialog 'Choose tone file' "$files/lf.txt"; then
  check_screen 5 14-lf-file "a file with LF line ends loads: dot 1 in row 8, dot 2 in row 3" \
    mark "$view" 1 8 blue
  check_screen 5 14-lf-file "... and dot 2 at -12 dB (green)" mark "$view" 2 3 green
else
  result FAIL "the open dialog did not take $files/lf.txt"
fi
written=$(find "$config" -newer "$out/before-dialogs" 2>/dev/null | head -n3)
if [[ -z $written ]]; then
  result PASS "the file dialogs wrote nothing under $config"
else
  result FAIL "written under $config: $written"
fi

# --- closing with Escape

children=$(pgrep -P "$app_pid" || true)
xdo windowfocus --sync "$win"
xdo key Escape
app_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
if wait_for 30 app_ended; then
  status=0
  wait "$app_pid" || status=$?
  app_pid=
  if [[ $status -eq 0 ]]; then
    result PASS "Escape closes the window; the program ended with status 0"
  else
    result FAIL "the program ended with status $status (see app.stderr)"
  fi
else
  shoot 11-after-escape
  result FAIL "the program still runs 30 s after Escape ($out/11-after-escape.png)"
fi
leftovers=$(xwininfo -root -children | grep -c '"Veltrane\|"veltrane\|"Comport' || true)
clients=$(pactl list short clients | grep -c -v 'pactl' || true)
inputs=$(pactl list short sink-inputs | wc -l)
orphans=0
for pid in $children; do
  if kill -0 "$pid" 2>/dev/null; then orphans=$((orphans + 1)); fi
done
if [[ -z $app_pid && $leftovers -eq 0 && $clients -eq 0 && $inputs -eq 0 && $orphans -eq 0 ]]
then
  result PASS "nothing left running: no window, no sound client, no stream, no child process"
else
  result FAIL "left behind: $leftovers windows, $clients sound clients, $inputs streams," \
    "$orphans child processes"
fi
exit $((failed > 0))
