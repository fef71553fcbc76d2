#!/usr/bin/env bash
# Installs what is needed, builds everything and runs all tests under Wine.
set -euo pipefail
. "$(dirname "$0")/common.sh"
. "$ROOT/scripts/wine-session.sh"

ensure_packages
log "building in $BUILD"
configure_and_build
wine_session_start
log "running the tests"
ctest --test-dir "$BUILD" --output-on-failure -j 8 "$@"
