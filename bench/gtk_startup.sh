#!/usr/bin/env bash
# The shell on the GTK backend against a bare WebKitGTK window on the same page, in one run
# under Xvfb: start-up, resident memory and a page's command round trip, as medians over
# repeated runs. Usage: bash bench/gtk_startup.sh [runs]   (see bench/README.md)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVELIND_BUILD_DIR:-$root/build}"
runs="${1:-11}"

cmake -S "$root" -B "$build" -DCORVELIND_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target gtk_startup_bench >/dev/null

xvfb_pid=""
cleanup() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then continue; fi
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    export DISPLAY=":$n"
    break
  done
fi

"$build/bench/gtk_startup_bench" "$runs"
