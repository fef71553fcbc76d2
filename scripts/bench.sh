#!/usr/bin/env bash
# Builds everything and runs the benchmark programs (build/bench/*.exe) under Wine.
set -euo pipefail
. "$(dirname "$0")/common.sh"
. "$ROOT/scripts/wine-session.sh"

ensure_packages
log "building in $BUILD"
configure_and_build >/dev/null
wine_session_start
for exe in "$BUILD"/bench/*.exe; do
  log "running $(basename "$exe")"
  "$WINE" "$exe"
done
