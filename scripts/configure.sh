#!/usr/bin/env bash
# Configures the build folder of one command with every setting that command builds with,
# and prints the folder: scripts/configure.sh run|test|bench
# Each command has a folder of its own ($CORVELIND_BUILD_DIR, when set, serves all of them),
# and sets each setting itself, so that none builds with what another left in a folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

case "${1:-}" in
  run) folder=build on=() ;;
  test) folder=build-test on=(WERROR TESTS TEST_HOOKS BENCHMARKS) ;;
  bench) folder=build-bench on=(BENCHMARKS) ;;
  *) echo "usage: scripts/configure.sh run|test|bench" >&2; exit 2 ;;
esac
settings=()
for setting in WERROR TESTS TEST_HOOKS BENCHMARKS; do
  value=OFF
  for wanted in "${on[@]}"; do if [ "$wanted" = "$setting" ]; then value=ON; fi; done
  settings+=("-DCORVELIND_$setting=$value")
done

build="${CORVELIND_BUILD_DIR:-$root/$folder}"
cmake -S "$root" -B "$build" "${settings[@]}" >&2
echo "$build"
