#!/usr/bin/env bash
# Installs what is needed, builds, and lets the stand-in browser load the
# plug-in module and open the sample document through the whole path.
set -euo pipefail
. "$(dirname "$0")/common.sh"
. "$ROOT/scripts/wine-session.sh"

ensure_packages
log "building in $BUILD"
# Only what the demo runs: the module, the stand-in browser and document
# server, and the program that holds the Wine desktop.
configure_and_build npveltopdf standin_browser standin_docserver session_desktop
wine_session_start
OUT=$BUILD/demo
mkdir -p "$OUT"
winpath() { "$WINE" winepath -w "$1" 2>/dev/null </dev/null; }
MODULE=$BUILD/bin/npveltopdf.dll
log "stand-in browser: loading the plug-in and streaming the sample"
"$WINE" "$BUILD/bin/standin_browser.exe" --demo \
  --plugin "$(winpath "$MODULE")" \
  --document "$(winpath "$ROOT/tests/data/sample.pdf")" \
  --out "$(winpath "$OUT")" </dev/null
log "screenshots are in $OUT"
