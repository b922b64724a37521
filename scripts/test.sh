#!/usr/bin/env bash
# Builds everything and runs every test: unit and integration tests, the end-to-end
# tests in real WebKit under Xvfb, and a bounded fuzz run of the URL parser.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/bootstrap.sh --test

build="${CORVELIND_BUILD_DIR:-$root/build}"
cmake -S . -B "$build" -DCORVELIND_WERROR=ON
cmake --build "$build" -j"$(nproc)"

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

ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300

if [ -f scripts/fuzz_url.sh ]; then
  bash scripts/fuzz_url.sh "${CORVELIND_FUZZ_SECONDS:-60}"
fi
