#!/usr/bin/env bash
# The shell on the GTK backend against bare WebKitGTK programs on the same pages, under Xvfb:
# start-up and resident memory as medians over repeated runs, then overlay opens, a page's
# command round trips and push-to-talk presses alternating between the two sides.
# Usage: bash bench/gtk_startup.sh [runs [overlay-opens [key-presses [round-trips]]]]   (see bench/README.md)
#        bash bench/gtk_startup.sh --windows [runs]   (the memory of every window open, alone)
#        bash bench/gtk_startup.sh --overlay-open [opens]   (the overlay open against a related view, alone)
#        bash bench/gtk_startup.sh --round-trip [calls]   (the command round trip, alone)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

bash "$root/scripts/bootstrap.sh" --test
build="$(bash "$root/scripts/configure.sh" bench)"
cmake --build "$build" -j"$(nproc)" --target gtk_startup_bench >/dev/null

source "$root/scripts/xvfb.sh"

if [ "${1:-}" = "--windows" ]; then
  "$build/bench/gtk_startup_bench" --windows "${2:-11}"
elif [ "${1:-}" = "--overlay-open" ]; then
  "$build/bench/gtk_startup_bench" --overlay-open "${2:-50}"
elif [ "${1:-}" = "--round-trip" ]; then
  "$build/bench/gtk_startup_bench" --round-trip "${2:-10000}"
else
  "$build/bench/gtk_startup_bench" "${1:-11}" "${2:-100}" "${3:-1000}" "${4:-10000}"
fi
