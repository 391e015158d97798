# shellcheck shell=bash
# Reporting for the checking scripts (check-install.sh, check-deb.sh), sourced by them after they
# set $work to their scratch folder: one PASS or FAIL line per check, the failure's output
# indented under it, and a last line with the outcome.

: "${work:?set work to the scratch folder before sourcing checks.sh}"
failed=0

# check TEXT COMMAND...: runs the command and reports it under TEXT.
check() {
  local text=$1
  shift
  if "$@" >"$work/check.log" 2>&1; then
    echo "PASS  $text"
  else
    echo "FAIL  $text"
    sed 's/^/      /' "$work/check.log"
    failed=$((failed + 1))
  fi
}

# has_lines WHAT LIST ITEM...: every item is a whole line of LIST; names those that are not.
has_lines() {
  local what=$1 list=$2 item status=0
  shift 2
  for item in "$@"; do
    grep -qxF -- "$item" <<<"$list" || {
      echo "$what lacks $item"
      status=1
    }
  done
  return $status
}

# finish_checks NAME: the last line, and the exit status 1 when a check failed.
finish_checks() {
  if [[ $failed -gt 0 ]]; then
    echo "$1: $failed checks failed"
    exit 1
  fi
  echo "$1: all checks passed"
}
