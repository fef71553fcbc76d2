# Registers the stand-in document server (tests/docserver) in the test prefix,
# points the container's DocumentServerClsid setting at it, and proves in
# every session that a local-server activation completes. Sourced by
# wine-session.sh (after the prefix and the wineserver are up) with $WINE,
# $BUILD, $WINEPREFIX and log().
docserver_exe="$BUILD/bin/standin_docserver.exe"
docserver_stamp="$WINEPREFIX/.standin-docserver"
docserver_log="$BUILD/docserver-setup.log"
if [ ! -f "$docserver_exe" ]; then
  log "stand-in document server not built; not registered"
else
  docserver_rc=0
  if [ "$(cat "$docserver_stamp" 2>/dev/null)" != "$docserver_exe" ]; then
    timeout -k 5 30 "$WINE" "$docserver_exe" /RegServer </dev/null >"$docserver_log" 2>&1 || docserver_rc=$?
    if [ "$docserver_rc" -ne 0 ]; then
      log "stand-in document server: registration failed ($docserver_rc), see $docserver_log"
    else
      echo "$docserver_exe" >"$docserver_stamp"
    fi
  fi
  # One activation under a 5 s timeout in every session, before any test:
  # it starts the COM services (rpcss) with this script's handles while
  # nothing else runs, instead of leaving their start to whichever test
  # activates first among many starting at once. Should the activation hang
  # (wine-session.sh restarts a new prefix's server to prevent it), the
  # program ends the server it started and itself with code 2, and the next
  # attempt finds the activation working.
  if [ "$docserver_rc" -eq 0 ]; then
    for docserver_attempt in 1 2; do
      docserver_rc=0
      timeout -k 5 20 "$WINE" "$docserver_exe" /WarmUp 5000 </dev/null >>"$docserver_log" 2>&1 ||
        docserver_rc=$?
      if [ "$docserver_rc" -eq 0 ]; then break; fi
      log "stand-in document server: activation $docserver_attempt did not complete ($docserver_rc)"
    done
    if [ "$docserver_rc" -ne 0 ]; then
      rm -f "$docserver_stamp"
      log "stand-in document server: activation fails, see $docserver_log"
    fi
  fi
fi
true
