#!/usr/bin/env bash
# Checks what `cmake --install` puts on a machine, as a desktop and a packager see it:
#
#   scripts/check-install.sh BUILD_DIR
#
# Installs BUILD_DIR into a scratch prefix and checks: the programs, the menu entry (accepted by
# desktop-file-validate, its icon present), the icon in every size, a manual page for every
# program that renders without a warning, the documentation and the example tone file; then
# that the installed program answers --version, --help and a wrong argument without a display,
# and that it starts on a virtual X display.
#
# Exit status: 0 all checks passed, 1 a check failed, 77 skipped (a tool is missing).
set -euo pipefail
build=${1:?usage: check-install.sh BUILD_DIR}

for tool in desktop-file-validate man groff Xvfb xwininfo; do
  command -v "$tool" >/dev/null || {
    echo "check-install: skipped: $tool is not installed (scripts/setup.sh --test installs it)"
    exit 77
  }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-install.XXXXXX")
xvfb_pid=
app_pid=
cleanup() {
  for pid in $app_pid $xvfb_pid; do
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=scripts/checks.sh
source "$(dirname "$0")/checks.sh"

prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  echo "FAIL  cmake --install $build"
  exit 1
}
echo "PASS  cmake --install $build --prefix $prefix"

share=$prefix/share
check "bin/veltrane is installed and executable" test -x "$prefix/bin/veltrane"
check "the menu entry is installed" test -f "$share/applications/veltrane.desktop"
check "the scalable icon is installed" test -f "$share/icons/hicolor/scalable/apps/veltrane.svg"
check "the README and the example tone file are in share/doc/veltrane" \
  test -f "$share/doc/veltrane/README.md" -a -f "$share/doc/veltrane/staircase.txt"

png_size() { # png_size FILE: width x height from the PNG header
  local bytes
  read -r -a bytes < <(od -An -tu1 -j16 -N8 "$1")
  echo "$(((bytes[2] << 8) | bytes[3]))x$(((bytes[6] << 8) | bytes[7]))"
}
for side in 16 22 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${side}x${side}/apps/veltrane.png
  check "the ${side}x${side} icon is a PNG of that size" test "$(png_size "$png" 2>/dev/null)" = "${side}x${side}"
done

entry=$share/applications/veltrane.desktop
validate_entry() { # no errors, and no warnings or hints either
  local said
  said=$(desktop-file-validate "$entry" 2>&1) || {
    echo "$said"
    return 1
  }
  [[ -z $said ]] || {
    echo "$said"
    return 1
  }
}
check "desktop-file-validate accepts the menu entry without a remark" validate_entry
for line in 'GenericName=Beacon pattern transmitter' 'Categories=.*HamRadio;.*' 'Icon=veltrane' \
  'Terminal=false' 'Exec=veltrane'; do
  check "the menu entry has $line" grep -qx "$line" "$entry"
done

# Every program has its page, and every page renders without a warning.
for program in "$prefix"/bin/*; do
  name=$(basename "$program")
  check "$name has a manual page" test -f "$share/man/man1/$name.1"
done
render_page() { # render_page PAGE: fails on any warning of man or groff
  local page=$1
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" >"$work/page.txt" 2>"$work/page.err"
  LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>>"$work/page.err"
  [[ ! -s $work/page.err && -s $work/page.txt ]] || {
    cat "$work/page.err"
    return 1
  }
}
for page in "$share"/man/man1/*.1; do
  check "man -l renders $(basename "$page") without a warning" render_page "$page"
done

# A cross build's program runs through the tests' emulator (VT_TEST_EMULATOR, set by ctest),
# which is given the program's file: it does not search PATH.
emulator=${VT_TEST_EMULATOR:-}
program=veltrane
[[ -z $emulator ]] || program=$prefix/bin/veltrane

# Without a display: the options answer, and only they.
answer() { # answer EXPECTED_STATUS ARGS...: output in $work/out and $work/err
  local expected=$1 status=0
  shift
  # shellcheck disable=SC2086 # the emulator is one word or none
  env -i PATH="$prefix/bin:/usr/bin:/bin" $emulator "$program" "$@" >"$work/out" 2>"$work/err" || status=$?
  [[ $status -eq $expected ]] || {
    echo "exit status $status, expected $expected"
    cat "$work/out" "$work/err"
    return 1
  }
}
answers_version() {
  answer 0 --version && [[ $(cat "$work/out") == 'veltrane 1.0' && ! -s $work/err ]]
}
answers_help() { answer 0 --help && grep -q '^Usage: veltrane' "$work/out" && [[ ! -s $work/err ]]; }
refuses_bogus() { answer 2 --bogus && grep -q '^Usage: veltrane' "$work/err" && [[ ! -s $work/out ]]; }
check "veltrane --version from PATH prints 'veltrane 1.0' without a display" answers_version
check "veltrane --help prints the usage on standard output and exits 0" answers_help
check "veltrane --bogus prints the usage on standard error and exits 2" refuses_bogus

# The installed program starts: on a virtual X display it shows its start-up notice.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
display=:$(cat "$work/display")
# shellcheck disable=SC2086 # the emulator is one word or none
env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$work" DISPLAY="$display" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}" $emulator "$program" >"$work/app.log" 2>&1 &
app_pid=$!
notice_shown() {
  for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || { echo "the program ended"; cat "$work/app.log"; return 1; }
    DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -q '"Comport"' && return 0
    sleep 0.1
  done
  echo "no window named Comport after 10 s"
  return 1
}
check "the installed program starts on an X display and shows its start-up notice" notice_shown
kill -TERM "$app_pid" 2>/dev/null || true
ends_soon() {
  for _ in $(seq 50); do
    kill -0 "$app_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "still running 5 s after SIGTERM"
  return 1
}
check "the program ends on SIGTERM" ends_soon

finish_checks check-install
