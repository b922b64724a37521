#!/usr/bin/env bash
# Builds the shell and runs it (needs a display).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/bootstrap.sh
build="$(bash scripts/configure.sh run)"
cmake --build "$build" -j"$(nproc)" --target corvelind
# A build folder holds no installed resource folder: pages' resources come from the source tree.
export CORVELIND_RESOURCE_DIR="${CORVELIND_RESOURCE_DIR:-$root}"
exec "$build/src/corvelind" "$@"
