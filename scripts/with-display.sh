#!/usr/bin/env bash
# with-display.sh COMMAND...: runs COMMAND on a private Xvfb and stops the server afterwards.
# Xvfb picks a free display number itself (-displayfd), so runs started side by side never race
# for the same number the way a pick made before the server starts can.
set -euo pipefail
dir=$(mktemp -d /tmp/vt-display.XXXXXX)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
  kill -TERM "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
for _ in $(seq 200); do
  [[ -s $dir/display ]] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -s $dir/display ]]; then
  echo "with-display.sh: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display")"
status=0
"$@" || status=$?
exit "$status"
