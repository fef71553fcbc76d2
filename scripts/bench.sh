#!/usr/bin/env bash
# Builds everything and runs every benchmark (build/bench/bench_*.exe) under
# Wine; arguments go to each benchmark.
set -euo pipefail
. "$(dirname "$0")/common.sh"
. "$ROOT/scripts/wine-session.sh"

ensure_packages
log "building in $BUILD"
configure_and_build >/dev/null
wine_session_start
shopt -s nullglob
for exe in "$BUILD"/bench/bench_*.exe; do
  log "running $(basename "$exe")"
  "$WINE" "$exe" "$@"
done
