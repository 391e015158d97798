#!/usr/bin/env bash
# Checks the beacon's service unit as systemd reads it, without installing or starting it:
#
#   scripts/check-service-unit.sh [UNIT_FILE]
#
# The unit gives its log folder (LogsDirectory=), waits for the clock's synchronisation
# (time-sync.target together with systemd-time-wait-sync.service), reloads by SIGHUP, and
# `systemd-analyze security --offline=true` rates its exposure below 5.0.
#
# Exit status: 0 all checks passed, 1 a check failed, 77 skipped (no systemd-analyze that reads a
# unit file offline).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
unit=${1:-$root/packaging/veltrane-beacon@.service}
limit=5.0

command -v systemd-analyze >/dev/null || {
  echo "check-service-unit: skipped: systemd-analyze is not installed (package systemd)"
  exit 77
}
work=$(mktemp -d "${TMPDIR:-/tmp}/veltrane-unit.XXXXXX")
trap 'rm -rf "$work"' EXIT
# An instance name, so that %i resolves.
cp "$unit" "$work/veltrane-beacon@check.service"
if ! report=$(systemd-analyze security --offline=true --no-pager \
  "$work/veltrane-beacon@check.service" 2>&1); then
  if grep -qi "unrecognized option\|unknown option" <<<"$report"; then
    echo "check-service-unit: skipped: this systemd-analyze cannot read a unit file offline"
    exit 77
  fi
fi

failed=0
check() { # check WHAT REGEX
  if grep -qE "$2" "$unit"; then
    echo "ok: $1"
  else
    echo "FAILED: $1 (no line matching '$2' in $unit)"
    failed=1
  fi
}
check "a log folder of its own" '^LogsDirectory=veltrane-beacon$'
check "wants time-sync.target and the wait for synchronisation" \
  '^Wants=.*time-sync\.target.*systemd-time-wait-sync\.service'
check "starts after them" '^After=.*time-sync\.target.*systemd-time-wait-sync\.service'
check "reloads by SIGHUP" '^ExecReload=.*kill -HUP \$MAINPID'
check "serial lines allowed" '^DeviceAllow=char-ttyUSB rw'
check "sound cards allowed" '^DeviceAllow=char-alsa rw'

exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$report")
if [[ -z $exposure ]]; then
  echo "FAILED: systemd-analyze security gave no exposure level:"
  echo "$report"
  failed=1
elif awk -v e="$exposure" -v l="$limit" 'BEGIN { exit !(e < l) }'; then
  echo "ok: exposure $exposure (below $limit)"
else
  echo "FAILED: exposure $exposure, not below $limit:"
  grep '✗' <<<"$report" || true
  failed=1
fi
exit $failed
