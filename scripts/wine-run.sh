#!/usr/bin/env bash
# Runs a Windows program under Wine, in a Wine prefix of its own; the emulator through which
# CTest runs the cross-built tests (CMAKE_CROSSCOMPILING_EMULATOR).
#
#   scripts/wine-run.sh [--once] PREFIX-DIR PROGRAM.exe [ARGUMENTS...]
#
# --once ends the prefix's Wine processes with the program: a program with windows needs that,
# since Wine's desktop process stays bound to the X display it started on.
#
# The prefix is made at the first run. Wine's background processes (its server and services)
# are started with their output away from this run's, and kept for a minute after the last
# program: a service that inherited the output pipe would keep CTest waiting for its end.
# The program's exit status is this script's. (The lock's descriptor stays out of Wine's processes:
# a server holding it would hold the lock for its whole life.)
set -euo pipefail
once=no
if [[ ${1:-} == --once ]]; then
  once=yes
  shift
fi
prefix=${1:?usage: wine-run.sh [--once] PREFIX-DIR PROGRAM.exe [ARGUMENTS...]}
shift
command -v wine >/dev/null || { echo "wine-run: wine is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=d;mshtml=d"
mkdir -p "$prefix"
{
  flock 9
  if [[ ! -f $prefix/system.reg ]]; then
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
    # Without a window manager, destroying a shown window waits 2 s for one unless Wine manages
    # its windows itself.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 9>&-
  fi
  # Fails (harmlessly) when the server runs already.
  wineserver -p60 </dev/null >/dev/null 2>&1 9>&- || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 9>&-
} 9>"$prefix.lock"
if [[ $once == no ]]; then
  exec wine "$@"
fi
status=0
wine "$@" || status=$?
wineserver -k 2>/dev/null || true
exit "$status"
