# Sourced: starts Xvfb on a free display when none is set, exports DISPLAY, and stops it
# when the sourcing script exits. The server does not reset when its last client leaves, as
# a desktop's display does not: a program that restarts in place connects again at once,
# and a server in its reset refuses it.
xvfb_pid=""
xvfb_cleanup() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi; }
trap xvfb_cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then continue; fi
    # No key repeat: a key the tests send down and up comes once, however late the up is read.
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset -r >/dev/null 2>&1 &
    xvfb_pid=$!
    # Up when its socket is there; a loaded machine may take seconds to start it.
    for _ in $(seq 1 1200); do
      { [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; } && break
      sleep 0.1
    done
    # Ours only when the lock names it: a server started on the same number at once wins or loses by it.
    if ! kill -0 "$xvfb_pid" 2>/dev/null || [ "$(tr -dc 0-9 <"/tmp/.X$n-lock" 2>/dev/null)" != "$xvfb_pid" ]; then
      kill "$xvfb_pid" 2>/dev/null || true
      xvfb_pid=""
      continue  # the number was taken meanwhile
    fi
    export DISPLAY=":$n"
    break
  done
fi
