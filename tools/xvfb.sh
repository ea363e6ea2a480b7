# Sourced: kestrova_start_xvfb starts a virtual X display for this shell and
# exports DISPLAY; kestrova_stop_xvfb stops it.
kestrova_start_xvfb() {
  local n
  for n in $(seq 90 140); do
    # A number is taken while the server named in its lock runs; a lock
    # left by a server that was killed is stale, and Xvfb clears it itself.
    if [ -e "/tmp/.X$n-lock" ]; then
      kill -0 "$(tr -d ' \n' < "/tmp/.X$n-lock" 2>/dev/null)" 2>/dev/null && continue
    elif [ -e "/tmp/.X11-unix/X$n" ]; then
      continue
    fi
    Xvfb ":$n" -screen 0 1600x1000x24 +extension GLX -nolisten tcp >/dev/null 2>&1 &
    KESTROVA_XVFB_PID=$!
    local i
    for i in $(seq 50); do
      # Ours only when our server holds the lock: a run starting beside this
      # one may have chosen the same number.
      if [ -e "/tmp/.X11-unix/X$n" ] && [ -s "/tmp/.X$n-lock" ]; then
        [ "$(tr -d ' \n' < "/tmp/.X$n-lock")" = "$KESTROVA_XVFB_PID" ] && { export DISPLAY=":$n"; return 0; }
        kill "$KESTROVA_XVFB_PID" 2>/dev/null
        break
      fi
      kill -0 "$KESTROVA_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
  done
  echo "could not start a virtual X display (Xvfb)" >&2
  return 1
}

kestrova_stop_xvfb() {
  [ -n "${KESTROVA_XVFB_PID:-}" ] && kill "$KESTROVA_XVFB_PID" 2>/dev/null || true
  KESTROVA_XVFB_PID=
}
