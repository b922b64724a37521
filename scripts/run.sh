#!/usr/bin/env bash
# Builds the shell and runs it (needs a display).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/bootstrap.sh
build="${CORVELIND_BUILD_DIR:-$root/build}"
cmake -S . -B "$build" -DCORVELIND_TESTS=OFF -DCORVELIND_TEST_HOOKS=OFF -DCORVELIND_BENCHMARKS=OFF
cmake --build "$build" -j"$(nproc)" --target corvelind
# A build folder holds no installed resource folder: pages' resources come from the source tree.
export CORVELIND_RESOURCE_DIR="${CORVELIND_RESOURCE_DIR:-$root}"
exec "$build/src/corvelind" "$@"
