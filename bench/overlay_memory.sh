#!/usr/bin/env bash
# The UI process's growth per open and close of the mini MDT overlay, the shell against the
# bare WebKitGTK program that opens and closes a second web view the same way, under Xvfb.
# Usage: bash bench/overlay_memory.sh [cycles]   (default 1000; see bench/README.md)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

build="$(bash "$root/scripts/configure.sh" bench)"
cmake --build "$build" -j"$(nproc)" --target gtk_startup_bench >/dev/null

source "$root/scripts/xvfb.sh"

"$build/bench/gtk_startup_bench" --overlay-memory "${1:-1000}"
