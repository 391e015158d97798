#!/usr/bin/env bash
# Checks that a cross-built Windows program imports only DLLs that come with Windows itself (no
# MinGW runtime: libstdc++, libgcc and winpthread are linked in statically).
#
#   scripts/check-windows-imports.sh PROGRAM.exe
set -euo pipefail
exe=${1:?usage: check-windows-imports.sh PROGRAM.exe}
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || { echo "check-windows-imports: $objdump is missing" >&2; exit 1; }
# SETUPAPI: the serial ports' friendly names.
system_dlls='^(KERNEL32|USER32|GDI32|COMCTL32|COMDLG32|WINMM|MSVCRT|ADVAPI32|SHELL32|SETUPAPI)\.DLL$'
imports=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr '[:lower:]' '[:upper:]')
echo "$exe imports:" $imports
others=$(grep -Ev "$system_dlls" <<<"$imports" || true)
if [[ -n $others ]]; then
  echo "check-windows-imports: FAIL: not a system DLL:" $others >&2
  exit 1
fi
