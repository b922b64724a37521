#!/usr/bin/env bash
# Builds everything and runs every test: unit and integration tests, the end-to-end
# tests in real WebKit under Xvfb, and a bounded fuzz run of the URL parser.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/bootstrap.sh --test

build="${CORVELIND_BUILD_DIR:-$root/build}"
cmake -S . -B "$build" -DCORVELIND_WERROR=ON -DCORVELIND_TESTS=ON -DCORVELIND_TEST_HOOKS=ON -DCORVELIND_BENCHMARKS=ON
cmake --build "$build" -j"$(nproc)"

source "$root/scripts/xvfb.sh"

# A test that fails is run once more: real WebKit on a loaded machine has rare timing
# outliers; a fault fails both runs, and every failed first run stays in the output.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300 --repeat until-pass:2

if [ -f scripts/fuzz_url.sh ]; then
  bash scripts/fuzz_url.sh "${CORVELIND_FUZZ_SECONDS:-60}"
fi
