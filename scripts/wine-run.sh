#!/usr/bin/env bash
# Runs a Windows program under Wine, in a Wine prefix of its own; the emulator through which
# CTest runs the cross-built tests (CMAKE_CROSSCOMPILING_EMULATOR).
#
#   scripts/wine-run.sh PREFIX-DIR PROGRAM.exe [ARGUMENTS...]
#
# The prefix is made at the first run. Wine's background processes (its server and services)
# are started with their output away from this run's, and kept for a minute after the last
# program: a service that inherited the output pipe would keep CTest waiting for its end.
# The program's exit status is this script's. (The lock's descriptor stays out of Wine's processes:
# a server holding it would hold the lock for its whole life.)
set -euo pipefail
prefix=${1:?usage: wine-run.sh PREFIX-DIR PROGRAM.exe [ARGUMENTS...]}
shift
command -v wine >/dev/null || { echo "wine-run: wine is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=d;mshtml=d"
mkdir -p "$prefix"
{
  flock 9
  if [[ ! -f $prefix/system.reg ]]; then
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
  fi
  # Fails (harmlessly) when the server runs already.
  wineserver -p60 </dev/null >/dev/null 2>&1 9>&- || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 9>&-
} 9>"$prefix.lock"
exec wine "$@"
