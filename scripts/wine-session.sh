# Starts and stops what the Windows programs need: the Wine prefix in the
# build tree, a persistent wineserver and an Xvfb display. Sourced after
# common.sh; wine_session_stop runs from an EXIT trap, so nothing outlives
# the calling script, also when a step fails.
XVFB_PID=""
DESKTOP_PID=""

wine_session_stop() {
  if [ -n "$DESKTOP_PID" ]; then
    kill "$DESKTOP_PID" 2>/dev/null || true
    wait "$DESKTOP_PID" 2>/dev/null || true
    DESKTOP_PID=""
  fi
  "$WINESERVER" -k >/dev/null 2>&1 || true
  # Until the server has gone, a new session on a prefix made anew at the
  # same place may still reach it.
  "$WINESERVER" -w >/dev/null 2>&1 || true
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}

start_xvfb() {
  local n
  for n in $(seq 91 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    XVFB_PID=$!
    local i
    for i in $(seq 1 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; return 0; }
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.05
    done
    kill "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  done
  echo "no free X display for Xvfb" >&2
  return 1
}

# Wine ends its desktop process about a second after the desktop's last
# program has left, and the next program to open a window starts a new one
# that inherits that program's standard error: under ctest a test's pipe,
# which ctest then waits on past the test's timeout. One small windowed
# program (tests/session/session_desktop.cpp), started here with its
# standard handles on /dev/null, keeps the desktop up for the whole session.
start_session_desktop() {
  local exe="$BUILD/bin/session_desktop.exe"
  if [ ! -f "$exe" ]; then
    log "session_desktop.exe not built; the Wine desktop is not held"
    return 0
  fi
  local ready="$BUILD/session-desktop.ready"
  rm -f "$ready"
  "$WINE" "$exe" "Z:${ready//\//\\}" </dev/null >/dev/null 2>&1 &
  DESKTOP_PID=$!
  local i
  for i in $(seq 1 600); do
    [ -e "$ready" ] && return 0
    kill -0 "$DESKTOP_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "session_desktop.exe did not open its window" >&2
  return 1
}

wine_session_start() {
  trap wine_session_stop EXIT
  trap 'exit 130' INT TERM
  start_xvfb
  mkdir -p "$WINEPREFIX"
  # A persistent server: each test program then starts in a fraction of a second.
  "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true
  # Wine's background services inherit the first process's output: start
  # them here, away from ctest's pipes (a service started by a test would
  # hold them open and ctest would wait for it).
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    log "creating the Wine prefix $WINEPREFIX"
    "$WINE" wineboot -i </dev/null >/dev/null 2>&1
    # "wineboot -i" leaves a second services.exe and no rpcss running; in
    # that state the first local-server activation (CoCreateInstance with
    # CLSCTX_LOCAL_SERVER) never returns. One restart gives a clean set.
    "$WINESERVER" -k >/dev/null 2>&1 || true
    "$WINESERVER" -w >/dev/null 2>&1 || true
    "$WINESERVER" -p </dev/null >/dev/null 2>&1 || true
    "$WINE" wineboot </dev/null >/dev/null 2>&1
  else
    "$WINE" wineboot </dev/null >/dev/null 2>&1
  fi
  local step
  for step in "$ROOT"/scripts/prefix-setup.d/*.sh; do
    [ -f "$step" ] || continue
    log "prefix set-up: $(basename "$step")"
    # shellcheck source=/dev/null
    . "$step"
  done
  start_session_desktop
}
