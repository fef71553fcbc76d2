#!/usr/bin/env bash
# Builds everything and runs every benchmark (build/bin/bench_*.exe) under
# Wine; arguments go to each benchmark.
set -euo pipefail
. "$(dirname "$0")/common.sh"
. "$ROOT/scripts/wine-session.sh"

ensure_packages
log "building in $BUILD"
configure_and_build
wine_session_start
shopt -s nullglob
for exe in "$BUILD"/bin/bench_*.exe; do
  log "running $(basename "$exe")"
  "$WINE" "$exe" "$@"
done
