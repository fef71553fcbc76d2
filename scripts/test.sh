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
# A program that fails is run once more: under Wine, on a new prefix with
# many programs starting at once, a program was seen to fail at its start or
# to wait on a server activation that never came (about one run in five); a
# real fault fails both times.
ctest --test-dir "$BUILD" --output-on-failure -j 8 --repeat until-pass:2 "$@"
