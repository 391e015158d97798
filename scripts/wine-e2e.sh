#!/usr/bin/env bash
# shellcheck disable=SC2317  # functions run through wait_for and traps
# End-to-end run of the Windows program under Wine, driven as an operator drives it: on a private
# virtual X display (Xvfb), with a Wine prefix of its own whose sound goes to a private
# PulseAudio null sink (recorded) and whose COM1 is a pty under the modem-line shim.
#
#   scripts/wine-e2e.sh VELTRANE_EXE TONE_ANALYZER PTY_SHIM
#
# Steps: the start-up notice "Comport" comes before the main window; the window "Veltrane v1.0"
# shows the grid, the ruler and the overview in their first colours; a left click on the grid
# draws the level-1 mark; COM1 is chosen through the menu "PTT"; a short pattern is drawn and
# transmitted while the sink's monitor is recorded; the recording is checked with the tone
# analyzer (row frequencies, levels, no gap); the line log of COM1 shows the transmitter keyed at
# "Turn On" and released at the dot past the pattern; Escape ends the program with status 0.
#
# Exit status: 0 all checks passed, 1 a check failed, 77 skipped (a tool is missing). The
# screenshots, the recording and the logs stay in the folder named at the start and the end.
set -euo pipefail
set -o errtrace

root=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:?usage: wine-e2e.sh VELTRANE_EXE TONE_ANALYZER PTY_SHIM}
analyzer=${2:?}
shim=${3:?}
probe=(python3 "$root/tools/gui_probe/gui_probe.py")
import_cmd=/usr/bin/import # ImageMagick by full path: a stand-in may come first on PATH

e2e_name=wine-e2e
# shellcheck source=scripts/e2e-lib.sh
source "$root/scripts/e2e-lib.sh"
need_tools wine wineboot wineserver Xvfb xdotool xdpyinfo xwininfo pulseaudio pactl parec python3
[[ -x $import_cmd && -x /usr/bin/convert ]] || skip "ImageMagick is not installed"
for file in "$exe" "$analyzer" "$shim"; do
  [[ -f $file ]] || { echo "wine-e2e: FAIL: $file is missing" >&2; exit 1; }
done

out=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-wine-e2e.XXXXXX")
echo "wine-e2e: screenshots, recording and logs in $out"

pty_pid=
export WINEPREFIX="$out/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=d;mshtml=d"
stop_more() {
  # The prefix's own server and its services (only this prefix's: WINEPREFIX names it).
  [[ -d $WINEPREFIX ]] && timeout 10 wineserver -k 2>/dev/null
  stop_pid "$pty_pid"
  # The prefix is large and rebuilt at every run.
  rm -rf "$WINEPREFIX"
}
e2e_arm 240

# --- display, sound, serial line

start_display

# Wine's winepulse finds the daemon through XDG_RUNTIME_DIR, which this sets.
eval "$("$root/scripts/pulse-null-sink.sh" start)" || fatal "the PulseAudio null sink did not start"

# A pty pair whose master this helper holds open; the program opens the slave as COM1.
python3 -c '
import os, sys, time
master, slave = os.openpty()
print(os.ttyname(slave), flush=True)
os.close(slave)
time.sleep(600)' >"$out/pty" &
pty_pid=$!
wait_for 10 grep -q . "$out/pty" || fatal "no pty"
pty=$(head -n1 "$out/pty")
result PASS "Xvfb on $DISPLAY, null sink $VT_PULSE_SINK, COM1 is $pty"

# --- the Wine prefix: sound by PulseAudio, COM1 on the pty, windows without a window manager

start_s=$SECONDS
wineboot -i </dev/null >"$out/wineboot.log" 2>&1 || fatal "wineboot failed (see wineboot.log)"
setting() { # setting KEY NAME VALUE
  wine reg add "$1" /v "$2" /d "$3" /f </dev/null >>"$out/reg.log" 2>&1 ||
    fatal "the Wine setting $1 $2 was not taken (see reg.log)"
}
setting 'HKCU\Software\Wine\Drivers' Audio pulse
setting 'HKCU\Software\Wine\X11 Driver' Managed N
setting 'HKLM\Software\Wine\Ports' COM1 "$pty"
# The port mapping is read when the server starts.
wineserver -k
wineserver -w
result PASS "Wine prefix made in $((SECONDS - start_s)) s"

# --- the program

LD_PRELOAD="$shim" VT_PTY_SHIM_LOG="$out/lines.log" wine "$exe" </dev/null \
  >"$out/app.stdout" 2>"$out/app.stderr" &
app_pid=$!

shoot() { "$import_cmd" -window root "$out/$1.png"; }

wait_for 60 window_by_name '^Comport$' || fatal "no start-up notice \"Comport\" appeared"
shoot 01-notice
if [[ -z $(window_by_name '^Veltrane v1\.0$') ]]; then
  result PASS "start-up notice \"Comport\" is shown before the main window"
else
  result FAIL "the main window is visible while the start-up notice is shown"
fi
xdo windowfocus --sync "$(window_by_name '^Comport$')"
xdo key Return
wait_for 30 window_by_name '^Veltrane v1\.0$' || fatal "no main window \"Veltrane v1.0\" appeared"
win=$(window_by_name '^Veltrane v1\.0$')
result PASS "Enter answers the notice; main window \"Veltrane v1.0\" is shown"

read -r win_x win_y win_w win_h < <(xwininfo -id "$win" | awk '
  /Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
  /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}')
origin() { "${probe[@]}" origin "$out/02-start.png" "$win_x" "$win_y" "$win_w" "$win_h"; }
shot_origin() { shoot 02-start && origin; }
wait_for 10 shot_origin || fatal "the tone grid is not on the screen ($out/02-start.png)"
read -r ox oy < <(origin)
result PASS "the grid's stripes and centre band are on the screen; client area at" \
  "($((ox - win_x)),$((oy - win_y))) in the ${win_w}x${win_h} window"

probe_ok() { "${probe[@]}" "$@" >"$out/probe.txt" 2>&1; }
check() { # check DESCRIPTION SHOT PROBE-COMMAND ARGS...: polls new screenshots for 5 s
  local text=$1 name=$2 deadline=$((SECONDS + 5))
  shift 2
  until shoot "$name" && probe_ok "$1" "$out/$name.png" "$ox" "$oy" "${@:2}"; do
    if ((SECONDS >= deadline)); then
      result FAIL "$text: $(cat "$out/probe.txt") ($out/$name.png)"
      return 0
    fi
    sleep 0.1
  done
  result PASS "$text"
}
# Below the ruler's labels (rows 96 to 103) it shows its background.
check "the ruler in its first colour" 02-start pixels ruler 1,105 200,104 800,105
check "the overview's pattern bar in green" 02-start pixels lime 10,200 607,203
check "the overview's background in dark blue" 02-start pixels darkblue 10,227 609,227
check "the progress bar white, \"PTT OFF\" in blue" 02-start pixels white 630,200 799,211
check "the PTT label reads in blue" 02-start ptt blue

click() { # click X Y [BUTTON]: client coordinates
  point_at $((ox + $1)) $((oy + $2))
  xdo click "${3:-1}"
}
click 250 48
check "a left click at (250,48) draws the level-1 (blue) mark of dot 42, row 8" 03-dot \
  mark 3000 42 8 blue
click 250 20 3
check "a right click erases it" 04-erased no-mark 3000 42

# --- COM1 through the menu "PTT" and the input box

xdo windowfocus --sync "$win"
xdo key alt
xdo key Right Right Down Return
wait_for 10 window_by_name '^PTT control$' || fatal "the menu \"PTT\" opened no input box"
box=$(window_by_name '^PTT control$')
xdo windowfocus --sync "$box"
# The field holds "COM 0" with the caret at its start; the system's text box has no Ctrl+A.
xdo key End BackSpace BackSpace BackSpace BackSpace BackSpace
xdo type --delay 20 COM1
xdo key Return
box_gone() { [[ -z $(window_by_name '^PTT control$') ]]; }
wait_for 10 box_gone || fatal "Enter did not accept the input box"
sleep 0.5
if [[ -n $(window_by_name '^Comport$') ]]; then
  shoot 05-port-failed
  fatal "COM1 on $pty did not open: \"Failure to open comport\" ($out/05-port-failed.png)"
fi
result PASS "COM1 chosen through the menu \"PTT\" and the input box"

# --- a pattern: dots 1 to 10, dots 5 and 6 at -12 dB, and 11 dots in the pattern

rows=(2 4 6 8 10 12 14 3 8 13)
codes=(1 1 1 1 4 4 1 1 1 1)
level_option_x=([1]=238 [4]=308)
code=1
for i in "${!rows[@]}"; do
  if [[ ${codes[i]} -ne $code ]]; then
    code=${codes[i]}
    click "${level_option_x[code]}" 165
  fi
  click $((6 * (i + 1))) $((6 * rows[i]))
done
click 375 120 # the end of the "Number of dots" field
xdo key End BackSpace BackSpace BackSpace BackSpace
xdo type --delay 20 11
click 400 120 # its "OK"
# The pattern bar covers overview columns 0 to dotCount - 2.
check "the overview shows an 11-dot pattern bar" 06-pattern pixels lime 10,200 19,203
check "and dark blue from column 10 on" 06-pattern pixels darkblue 20,200 300,200

# --- transmission, recorded from the sink's monitor

# Under load, Wine's sound path below waveOut runs dry now and then and inserts zeros into the
# stream: the sine goes on after them where it stopped, nothing of the program's sound is lost.
# scripts/measure-wine-sine.sh shows it with the smallest waveOut player, whose own queue never
# runs dry (runs of 220 to 1101 zeros, in steps of 5 ms, at loads of 12 to 35 on 15 cores; the
# program showed 4 and 1100); the analyzer takes out exactly such insertions, up to 25 ms, and
# lists them. Longer runs, or zeros that replaced samples, stay faults: at a load where the
# smallest player has them too, they are Wine's, and that script tells.
wine_inserted_zeros=1102

start_recorder tx

click 37 120 # "Turn On"
check "\"Turn On\" keys the transmitter: PTT label in red" 07-on ptt red
# 11 dots of 100 ms and the 214.8 ms queue: the pattern has been heard after 1.5 s.
sleep 2
click 37 120 # "Turn Off"
# Past the pattern every dot's tick drops the lines again; after "Turn Off" no tick comes.
sleep 0.3
changes=$(wc -l <"$out/lines.log")
sleep 0.5
if [[ $(wc -l <"$out/lines.log") -eq $changes ]]; then
  result PASS "\"Turn Off\" stops the dot ticks (no line change in the 0.5 s after it)"
else
  result FAIL "the dot ticks go on after \"Turn Off\" (see lines.log)"
fi
stop_recorder

write_expected rows codes
if "$analyzer" --dots --dot-ms 100 --accept-inserted-zeros "$wine_inserted_zeros" \
  --expect "$out/expected.txt" "$out/tx.wav" \
  >"$out/analysis.txt" 2>&1; then
  result PASS "recording: the 10 dots at their rows' frequencies and levels, no gaps or clicks"
else
  result FAIL "recording does not match the pattern: $(grep -E 'faults|expected|off' \
    "$out/analysis.txt" | tr '\n' ' ') (see analysis.txt)"
fi

# --- the keyed-line history of COM1: "<us> <event> pts<N> dtr=<d> rts=<r>"

pts=pts${pty#/dev/pts/}
awk -v pts="$pts" '$3 == pts' "$out/lines.log" >"$out/com1.log" || true
# The state after each change, and when it changed.
keyed_us=$(awk '$2 == "set" && $4 == "dtr=1" && $5 == "rts=1" { print $1; exit }' \
  "$out/com1.log")
released_us=$(awk -v k="${keyed_us:-0}" '$1 > k && $4 == "dtr=0" && $5 == "rts=0" { print $1; exit }' \
  "$out/com1.log")
if [[ -n $keyed_us && -n $released_us ]]; then
  held_ms=$(((released_us - keyed_us) / 1000))
  # Keyed at "Turn On", released at the tick of dot 11 (11 dots of 100 ms later).
  if ((held_ms >= 1000 && held_ms <= 2000)); then
    result PASS "COM1: DTR and RTS raised at \"Turn On\", dropped $held_ms ms later, at the dot" \
      "past the pattern"
  else
    result FAIL "COM1 keyed for $held_ms ms, expected about 1100 (see com1.log)"
  fi
else
  result FAIL "COM1 was not keyed and released (see com1.log)"
fi

# --- several cycles with their key-up ticks
#
# cycles NAME DOT-MS SECONDS CYCLE-DOTS RELEASE-DOT KEYUP-DOTS EXPECTED END: transmits for SECONDS
# and checks the line changes of COM1 (released first at dot RELEASE-DOT, every cycle CYCLE-DOTS
# dots long within 5 %, each key-up KEYUP-DOTS dots after its release within 40 ms, the lines
# dropped within 150 ms of END, which is "off" for Turn Off or "escape" for Escape, ending the
# program) and the recording: the dots of the array named EXPECTED ("frequency level", or
# "silent" for a run of released dots, which sound as one), from dot 1 on, over and over, no gap.

# click_at_us X Y | key_at_us KEY: acts and prints the monotonic time just before it went out.
click_at_us() {
  point_at $((ox + $1)) $((oy + $2))
  python3 -c 'import os, time
print(int(time.monotonic() * 1e6), flush=True)
os.execvp("timeout", ["timeout", "10", "xdotool", "click", "1"])'
}
key_at_us() {
  python3 -c 'import os, sys, time
print(int(time.monotonic() * 1e6), flush=True)
os.execvp("timeout", ["timeout", "10", "xdotool", "key", sys.argv[1]])' "$1"
}
field() { # field X-OF-ITS-END X-OF-ITS-OK TEXT
  click "$1" 120
  xdo key End BackSpace BackSpace BackSpace BackSpace BackSpace
  xdo type --delay 20 "$3"
  click "$2" 120
}

cycles() {
  local name=$1 dot_ms=$2 seconds=$3 cycle_dots=$4 release_dot=$5 keyup_dots=$6 end=$8
  local -n expect_=$7
  local cycle_ms=$((dot_ms * cycle_dots)) keyup_ms=$((dot_ms * keyup_dots))
  local lines_before on_us end_us
  lines_before=$(wc -l <"$out/lines.log")
  start_recorder "$name"
  on_us=$(click_at_us 37 120)
  sleep "$seconds"
  if [[ $end == off ]]; then
    end_us=$(click_at_us 37 120)
  else
    xdo windowfocus --sync "$win"
    end_us=$(key_at_us Escape)
  fi
  sleep 0.5
  stop_recorder

  # The states of COM1 since "Turn On", each with when it began and whether before the end.
  tail -n +$((lines_before + 1)) "$out/lines.log" | awk -v pts="$pts" '$3 == pts' |
    awk -v on="$on_us" -v end="$end_us" '
      $1 < on { next }
      { s = ($4 == "dtr=1" && $5 == "rts=1") ? "keyed" : ($4 == "dtr=0" && $5 == "rts=0") ? "released" : "mixed" }
      s != last { print $1, (($1 > end) ? "after-end" : "before-end"), s; last = s }' \
      >"$out/$name-changes.txt"
  local releases cycle_worst keyup_worst
  read -r releases cycle_worst keyup_worst < <(awk -v cycle="$cycle_ms" -v keyup="$keyup_ms" '
    $2 == "before-end" && $3 == "released" { r[++n] = $1 }
    $2 == "before-end" && $3 == "keyed" && n > 0 && !(n in k) { k[n] = $1 }
    function off(d) { return d < 0 ? -d : d }
    END {
      wc = 0; wk = 0
      for (i = 2; i <= n; ++i) if (off((r[i] - r[i - 1]) / 1000 - cycle) > wc) wc = off((r[i] - r[i - 1]) / 1000 - cycle)
      for (i = 1; i <= n; ++i) if ((i in k) && off((k[i] - r[i]) / 1000 - keyup) > wk) wk = off((k[i] - r[i]) / 1000 - keyup)
      printf "%d %d %d\n", n, wc, wk
    }' "$out/$name-changes.txt")
  local wanted
  # Releases due before the end went out (it follows the sleep by the time the tools take).
  wanted=$(awk -v ms=$(((end_us - on_us) / 1000)) -v c="$cycle_ms" -v first=$((release_dot * dot_ms)) \
    'BEGIN { n = 0; for (t = first; t < ms; t += c) ++n; print n }')
  if ((releases == wanted && cycle_worst * 20 <= cycle_ms)); then
    result PASS "$name: $releases releases in $seconds s, each cycle $cycle_ms ms within $cycle_worst ms"
  else
    result FAIL "$name: $releases releases in $seconds s ($wanted expected), worst cycle $cycle_worst ms" \
      "off $cycle_ms (see $name-changes.txt)"
  fi
  if ((releases > 0 && keyup_worst <= 40)); then
    result PASS "$name: each key-up $keyup_ms ms after its release, within $keyup_worst ms"
  else
    result FAIL "$name: a key-up came $keyup_worst ms off $keyup_ms ms after its release"
  fi
  local end_ms last_state
  end_ms=$(awk -v e="$end_us" '$2 == "after-end" && $3 == "released" { print int(($1 - e) / 1000); exit }' \
    "$out/$name-changes.txt")
  last_state=$(awk 'END { print $3 }' "$out/$name-changes.txt")
  if [[ -n $end_ms && $last_state == released ]] && ((end_ms <= 150)); then
    result PASS "$name: $end dropped the lines $end_ms ms after it went out"
  elif [[ -z $end_ms && $last_state == released ]]; then
    result PASS "$name: $end found the lines released (it came on a released dot)"
  else
    result FAIL "$name: $end left the lines ${last_state:-unknown}, dropped ${end_ms:-never} ms after"
  fi

  # The dots heard from the first dot of the cycle on (a restart first plays the last run's
  # frequency for a dot), as many as the recording holds.
  local heard
  heard=$({ "$analyzer" --dots --accept-inserted-zeros "$wine_inserted_zeros" "$out/$name.wav" ||
    true; } | awk -v f="${expect_[0]%% *}" '
    $1 ~ /^[0-9]+$/ && NF >= 5 && !from && $4 > f - 2 && $4 < f + 2 { from = 1 }
    from && $1 ~ /^[0-9]+$/ { ++n }
    END { print n + 0 }')
  {
    echo "# the cycle from dot 1 on, over and over"
    for ((i = 0; i < heard; ++i)); do echo "${expect_[i % ${#expect_[@]}]}"; done
  } >"$out/$name-expected.txt"
  local least=$((${#expect_[@]} * (end_us - on_us) * 3 / (cycle_ms * 4000)))
  if "$analyzer" --dots --dot-ms "$dot_ms" --accept-inserted-zeros "$wine_inserted_zeros" \
    --expect "$out/$name-expected.txt" "$out/$name.wav" >"$out/$name-analysis.txt" 2>&1 &&
    ((heard >= least)); then
    result PASS "$name: the recording holds $heard dots of the cycle in order, no gap"
  else
    result FAIL "$name: the recording: $(grep -E 'faults|expected|off|silen' \
      "$out/$name-analysis.txt" | head -5 | tr '\n' ' ') ($heard dots; see $name-analysis.txt)"
  fi
}

# 250-ms dots, a 2-dot pattern, repeat 4, for 10 s. A cycle is dots 0 to 4 (1.25 s): dots 0 and 1
# are the pattern, dot 2 is released (silent), dots 3 and 4 key again and sound at gain 1.
rows_a=([0]=8 [1]=1 [3]=15 [4]=4) # 1000, 1070, 930 and 1040 Hz
for dot in 0 1 3 4; do click $((6 * dot)) $((6 * rows_a[dot])); done
field 265 290 250 # "Dot length" and its OK
field 375 400 2   # "Number of dots"
field 705 730 4   # "Repeat interval"
# shellcheck disable=SC2034  # read through its name
expect_a=("1070 -10" silent "930 -10" "1040 -10" "1000 -10")
cycles cycles 250 10 5 2 1 expect_a off

# 100-ms dots, the 11-dot pattern of the first run (dots 1, 3 and 4 now as above), repeat 20, for
# 4.5 s, ended by Escape while keyed (4.0 to 5.3 s): dots 11 to 18 are released, dots 19 and 20
# key again (1000 and 1010 Hz), dot 0 is 990 Hz.
rows[0]=1 rows[2]=15 rows[3]=4
for dot in 19 20 0; do click $((6 * dot)) $((6 * (dot == 19 ? 8 : dot == 20 ? 7 : 9))); done
field 265 290 100
field 375 400 11
field 705 730 20
# shellcheck disable=SC2034
expect_b=()
for i in "${!rows[@]}"; do
  expect_b+=("$(awk -v r="${rows[i]}" -v c="${codes[i]}" \
    'BEGIN { printf "%g %.3f", 1000 + 10 * (8 - r), -10 + 20 * log(1 / c) / log(10) }')")
done
expect_b+=(silent "1000 -10" "1010 -10" "990 -10")
cycles escape 100 4.5 21 11 8 expect_b escape

# --- the end: Escape (above, while transmitting) ends the program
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
  shoot 09-after-escape
  result FAIL "the program still runs 30 s after Escape ($out/09-after-escape.png)"
fi
awk -v pts="$pts" '$3 == pts' "$out/lines.log" >"$out/com1.log" || true
last=$(tail -n1 "$out/com1.log" 2>/dev/null || true)
if [[ $last == *"dtr=0 rts=0" ]]; then
  result PASS "COM1's lines are low at the end"
else
  result FAIL "COM1's last state: ${last:-none}"
fi
exit $((failed > 0))
