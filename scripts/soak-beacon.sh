#!/usr/bin/env bash
# Runs the real beacon unattended for MINUTES and does to it what a month on a small machine
# does: the clock set ahead and back, the sound server killed and started again, the serial
# adapter pulled out and plugged in again, the tone file changed and reloaded.
#
#   scripts/soak-beacon.sh MINUTES [BUILD_DIR]      (MINUTES >= 10; default build folder: build)
#
# The beacon plays into a null sink of a PulseAudio daemon of this script's own, keys COM1 on a
# pty under the modem-line shim, and sees a time of day of its own (tools/clock_step_shim). It
# runs with --align 1 and a cycle of 20.5 s; every ten minutes of the run:
#   minute 2, 10 s into the cycle: the clock set ahead by 300 s
#   minute 4, 10 s into the cycle: the clock set back by 150 s
#   minute 6, 4 s into the cycle:  the sound server killed (SIGKILL), started again 5 s later
#   minute 8, 4 s into the cycle:  the pty's holder closed, a new pty at the same path 3 s later
#   minute 9, in the gap:          the tone file changed, SIGHUP
# ("minute" and "into the cycle" on the beacon's own clock). At the end it prints:
#   cycles sent           cycle lines with every dot sent and no fault
#   cycles on time        key-ups that lead a whole minute of the beacon's clock by the key-up
#                         lead within 50 ms (from the shim's log of the lines), of all key-ups
#   keyed without sound   time the lines were keyed while the sound server was down (from its
#                         kill until the beacon noticed and released)
#   released after        the longest time from a sound-server kill or a pty drop to the lines
#                         falling
#   RSS                   the beacon's resident memory after 1 minute and at the end
# Exit status: 0 when every cycle was on time, no outage kept the lines keyed for more than the
# lead or 1 s, every fault released the lines within 1 s and the beacon lived to the end; 1
# otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:?usage: soak-beacon.sh MINUTES [BUILD_DIR]}
build=${2:-$root/build}
((minutes >= 10)) || { echo "soak-beacon: give at least 10 minutes" >&2; exit 2; }
beacon=$build/beacon/veltrane-beacon
modem_shim=$build/tools/pty_modem_shim/libvt_pty_modem_shim.so
clock_shim=$build/tools/clock_step_shim/libvt_clock_step_shim.so
for f in "$beacon" "$modem_shim" "$clock_shim"; do
  [[ -e $f ]] || { echo "soak-beacon: $f is missing: build first" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vt-soak.XXXXXX")
export VT_PULSE_DIR=$work/pulse
beacon_pid= holder_pid=
cleanup() {
  for pid in $beacon_pid $holder_pid; do kill -TERM "$pid" 2>/dev/null || true; done
  sleep 0.5
  for pid in $beacon_pid $holder_pid; do kill -KILL "$pid" 2>/dev/null || true; done
  "$root/scripts/pulse-null-sink.sh" stop >/dev/null 2>&1 || true
}
trap cleanup EXIT
eval "$("$root/scripts/pulse-null-sink.sh" start)"

# The events, one line each: "<monotonic us> <what> [value]", for the analysis.
events=$work/events.log
mono_us() { python3 -c 'import time; print(int(time.clock_gettime(time.CLOCK_MONOTONIC) * 1e6))'; }
note() { echo "$(mono_us) $*" >>"$events"; }

# The pty: a holder keeps the master side open and points $work/com1 at the slave.
port=$work/com1
start_holder() {
  python3 - "$port" <<'EOF' &
import os, pty, signal, sys, time
master, slave = pty.openpty()
link = sys.argv[1]
tmp = link + ".new"
os.symlink(os.ttyname(slave), tmp)
os.replace(tmp, link)
os.close(slave)
signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))
while True:
    try:
        os.read(master, 4096)
    except OSError:
        time.sleep(0.05)
EOF
  holder_pid=$!
  for _ in $(seq 50); do [[ -e $port ]] && break; sleep 0.1; done
}

# The tone file: 16 dots of 500 ms, a cycle of 41 dots (20.5 s); after the reload the rows go
# the other way.
tone=$work/beacon.txt
write_tone() { # write_tone FIRST_ROW STEP
  {
    printf ' 500  16  10  1000  40 \r\n'
    for ((i = 0; i < 16; ++i)); do printf ' %d  1 \r\n' $(($1 + $2 * (i % 8))); done
  } >"$tone"
}
write_tone 2 1
lead_us=1214800  # two dots and the 214.8 ms sound queue

# The beacon's time of day: the real one plus the step in this file.
step_file=$work/step
step_us=0
set_step() { # set_step US
  step_us=$1
  printf '%31d\n' "$step_us" | dd of="$step_file" conv=notrunc status=none
  note step "$step_us"
}
printf '%31d\n' 0 >"$step_file"
note step 0

start_holder
LD_PRELOAD="$modem_shim:$clock_shim" VT_PTY_SHIM_LOG=$work/lines.log \
  VT_CLOCK_STEP_FILE=$step_file \
  "$beacon" --port "$port" --align 1 --log "$work/beacon.log" "$tone" \
  >"$work/beacon.out" 2>"$work/beacon.err" &
beacon_pid=$!
note start
start_s=$SECONDS

# Seconds into the minute on the beacon's clock.
beacon_second() { python3 -c "import time; print(int((time.time() + $step_us / 1e6) % 60))"; }
# Waits until the beacon's clock is SECOND seconds into a minute.
wait_second() {
  while [[ $(beacon_second) != "$1" ]]; do sleep 0.2; done
}
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$beacon_pid/status" 2>/dev/null || echo 0; }

rss_start=
elapsed_min() { echo $(((SECONDS - start_s) / 60)); }
# Runs until minute M of the run, noting the RSS after the first minute.
until_minute() {
  while (($(elapsed_min) < $1)); do
    [[ -z $rss_start ]] && ((SECONDS - start_s >= 60)) && rss_start=$(rss_kb)
    kill -0 "$beacon_pid" 2>/dev/null || { echo "soak-beacon: the beacon has ended" >&2; return 1; }
    sleep 1
  done
}

alive=1
for ((base = 0; base < minutes; base += 10)); do
  ((base + 10 <= minutes)) || break
  until_minute $((base + 2)) || { alive=0; break; }
  wait_second 10
  set_step $((step_us + 300000000))
  until_minute $((base + 4)) || { alive=0; break; }
  wait_second 10
  set_step $((step_us - 150000000))
  until_minute $((base + 6)) || { alive=0; break; }
  wait_second 4  # keyed: the pattern's dots
  note sound-down
  kill -KILL "$(cat "$VT_PULSE_DIR/pulse/pid")"  # killed outright, as a crash would
  sleep 5
  eval "$("$root/scripts/pulse-null-sink.sh" start)"
  note sound-up
  until_minute $((base + 8)) || { alive=0; break; }
  wait_second 4
  note port-down
  kill -TERM "$holder_pid"
  wait "$holder_pid" 2>/dev/null || true
  rm -f "$port"
  sleep 3
  start_holder
  note port-up
  until_minute $((base + 9)) || { alive=0; break; }
  wait_second 30
  if ((base / 10 % 2 == 0)); then write_tone 15 -1; else write_tone 2 1; fi
  kill -HUP "$beacon_pid"
  note reload
done
((alive)) && until_minute "$minutes" || alive=0
rss_end=$(rss_kb)
kill -0 "$beacon_pid" 2>/dev/null || alive=0
kill -TERM "$beacon_pid" 2>/dev/null || true
wait "$beacon_pid" 2>/dev/null || true
beacon_pid=
note end

realtime_minus_mono_us=$(python3 -c 'import time; print(int((time.time() - time.clock_gettime(time.CLOCK_MONOTONIC)) * 1e6))')
python3 - "$work" "$lead_us" "$realtime_minus_mono_us" "${rss_start:-0}" "$rss_end" "$alive" <<'EOF'
import re, sys
work, lead_us, offset_us, rss_start, rss_end, alive = sys.argv[1], *map(int, sys.argv[2:])
events = [l.split() for l in open(f"{work}/events.log")]
steps = [(int(e[0]), int(e[2])) for e in events if e[1] == "step"]
def step_at(mono):
    s = 0
    for t, v in steps:
        if t <= mono: s = v
    return s
# The lines, keyed while either is raised.
changes, keyed = [], False
for line in open(f"{work}/lines.log"):
    m = re.match(r"(\d+) (\w+) pts\d+ dtr=(\d) rts=(\d)", line)
    if not m or m.group(2) == "open": continue
    k = m.group(3) == "1" or m.group(4) == "1"
    if k != keyed:
        changes.append((int(m.group(1)), k))
        keyed = k
end_mono = int([e for e in events if e[1] == "end"][0][0])
intervals = []
for i, (t, k) in enumerate(changes):
    if k: intervals.append((t, changes[i + 1][0] if i + 1 < len(changes) else end_mono))
key_ups = [a for a, _ in intervals]
on_time = 0
late = []
for t in key_ups:
    dot1 = t + lead_us + offset_us + step_at(t)
    off = (dot1 + 30_000_000) % 60_000_000 - 30_000_000
    if abs(off) <= 50_000: on_time += 1
    else: late.append(off / 1000)
downs = [(int(e[0]), int(f[0])) for e, f in zip([e for e in events if e[1] == "sound-down"],
                                                 [e for e in events if e[1] == "sound-up"])]
per_outage = [sum(max(0, min(b, d1) - max(a, d0)) for a, b in intervals) for d0, d1 in downs]
keyed_no_sound = sum(per_outage)
faults = [int(e[0]) for e in events if e[1] in ("sound-down", "port-down")]
released = []
for f in faults:
    live = [b for a, b in intervals if a <= f < b]
    released.append((live[0] - f) if live else 0)
log = open(f"{work}/beacon.log").read()
sent = len(re.findall(r" cycle=\d+ dots=41 .*fault=none", log))
steps_logged = len(re.findall(r"the system clock was set", log))
print(f"work folder           {work}")
print(f"cycles sent           {sent}")
print(f"cycles on time        {on_time} of {len(key_ups)} key-ups" +
      (f" (off by ms: {', '.join(f'{x:.1f}' for x in late)})" if late else ""))
print(f"clock steps logged    {steps_logged} of {len(steps) - 1}")
print(f"keyed without sound   {keyed_no_sound / 1000:.1f} ms in {len(downs)} sound-server outages" +
      (f" (worst {max(per_outage) / 1000:.1f} ms)" if per_outage else ""))
print(f"released after        {max(released, default=0) / 1000:.1f} ms (worst of {len(faults)} faults)")
print(f"RSS                   {rss_start / 1024:.1f} MB after 1 min, {rss_end / 1024:.1f} MB at the end")
print(f"beacon lived on       {'yes' if alive else 'NO'}")
# A killed server is noticed when its stream breaks: the lines may stay keyed that long, but
# never for more than the lead (the keyed silence a cycle starts with anyway) nor 1 s.
good = alive and on_time == len(key_ups) and max(per_outage, default=0) <= min(lead_us, 1_000_000) and \
    max(released, default=0) <= 1_000_000
sys.exit(0 if good else 1)
EOF
