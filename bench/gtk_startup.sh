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

source "$root/scripts/xvfb.sh"

"$build/bench/gtk_startup_bench" "$runs"
