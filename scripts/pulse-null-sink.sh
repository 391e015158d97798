#!/usr/bin/env bash
# A PulseAudio daemon with one null sink "tx" (44100 Hz, mono, s16le) for the sound tests and the
# measurements; what the program plays there is recorded from "tx.monitor".
#
#   eval "$(scripts/pulse-null-sink.sh start)"   starts it unless it runs, prints the exports
#   scripts/pulse-null-sink.sh env                prints the exports of a running daemon
#   scripts/pulse-null-sink.sh stop               stops it
#
# The daemon lives in a fixed runtime folder (VT_PULSE_DIR, default /tmp/vt-pulse-<uid>) so that
# a second start finds the first daemon instead of starting another. PortAudio sees the server
# through ALSA's "pulse" and "default" devices only while it runs: start it before the program.
set -euo pipefail

dir="${VT_PULSE_DIR:-/tmp/vt-pulse-$(id -u)}"

running() { XDG_RUNTIME_DIR="$dir" pactl info >/dev/null 2>&1; }

print_env() {
  echo "export XDG_RUNTIME_DIR=$dir"
  echo "export VT_PULSE_SINK=tx"
  echo "export VT_PULSE_MONITOR=tx.monitor"
}

start() {
  command -v pulseaudio >/dev/null || { echo "pulse-null-sink: pulseaudio is not installed" >&2; exit 1; }
  mkdir -p "$dir"
  chmod 700 "$dir"
  if ! running; then
    # No shared memory: with it, PulseAudio 16 now and then aborts on an assertion in memblock.c
    # when a player disconnects while the recorder of the monitor still holds its blocks. Over
    # the socket the sound is the same.
    XDG_RUNTIME_DIR="$dir" pulseaudio -D -n --exit-idle-time=-1 --disallow-exit --disable-shm=yes \
      --log-target="file:$dir/pulse.log" \
      --load=module-native-protocol-unix \
      --load="module-null-sink sink_name=tx rate=44100 channels=1 format=s16le norewinds=1" \
      2>>"$dir/pulse.stderr"
    # Ready in about 0.06 s here; allow up to 5 s on a loaded machine.
    for _ in $(seq 50); do
      running && break
      sleep 0.1
    done
    running || { echo "pulse-null-sink: the daemon did not come up (see $dir/pulse.log)" >&2; exit 1; }
  fi
  XDG_RUNTIME_DIR="$dir" pactl set-default-sink tx
  print_env
}

stop() {
  # By the daemon's pid file in the folder, so that one that never came to answer goes too.
  XDG_RUNTIME_DIR="$dir" pulseaudio --kill 2>/dev/null || true
  for _ in $(seq 50); do
    running || break
    sleep 0.1
  done
}

case "${1:-start}" in
  start) start ;;
  env)
    if ! running; then
      echo "pulse-null-sink: no daemon in $dir" >&2
      exit 1
    fi
    print_env
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|env|stop" >&2; exit 2 ;;
esac
