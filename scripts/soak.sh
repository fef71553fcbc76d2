#!/usr/bin/env bash
# Runs the whole suite N times (default 10) on a fresh Wine prefix, without
# any retry, each run in a session of its own as scripts/test.sh makes it,
# and prints per run the tests that failed and the time it took.
#   bash scripts/soak.sh [N] [ctest arguments...]
# The prefix is build/soak-wineprefix (made anew); each run's ctest output
# is kept in build/soak/run-<i>.log.
set -euo pipefail
. "$(dirname "$0")/common.sh"
RUNS=${1:-10}
[ $# -gt 0 ] && shift
export WINEPREFIX=$BUILD/soak-wineprefix
. "$ROOT/scripts/wine-session.sh"

ensure_packages
log "building in $BUILD"
configure_and_build
rm -rf "$WINEPREFIX"
OUT=$BUILD/soak
rm -rf "$OUT"
mkdir -p "$OUT"
green=0
for run in $(seq 1 "$RUNS"); do
  wine_session_start >"$OUT/session-$run.log" 2>&1
  start=$(date +%s)
  rc=0
  ctest --test-dir "$BUILD" --output-on-failure -j 8 "$@" >"$OUT/run-$run.log" 2>&1 || rc=$?
  seconds=$(( $(date +%s) - start ))
  wine_session_stop
  if [ "$rc" -eq 0 ]; then
    green=$((green + 1))
    log "run $run/$RUNS: passed in ${seconds} s"
  else
    failed=$(sed -n '/The following tests FAILED:/,$p' "$OUT/run-$run.log" | grep -E '^[[:space:]]+[0-9]+ - ' |
             sed -E 's/^[[:space:]]+[0-9]+ - //' | paste -sd ';' -)
    log "run $run/$RUNS: FAILED in ${seconds} s: ${failed:-ctest exit $rc}"
  fi
done
log "$green of $RUNS runs passed"
[ "$green" -eq "$RUNS" ]
