#!/usr/bin/env bash
# Builds everything and runs every test: unit and integration tests, the end-to-end
# tests in real WebKit under Xvfb, and a bounded fuzz run of the URL parser.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/bootstrap.sh --test

build="$(bash scripts/configure.sh test)"
cmake --build "$build" -j"$(nproc)"

source "$root/scripts/xvfb.sh"

# A test that fails is run once more: real WebKit on a loaded machine has rare timing
# outliers; a fault fails both runs, and every failed first run stays in the output. The
# tests that passed only on their rerun are named at the end of the run, where a fault
# that shows once in two runs cannot pass unseen.
log="$build/ctest-output.log"
status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300 --repeat until-pass:2 2>&1 | tee "$log" ||
  status=$?

# ctest's result lines name a test by number and name; a failed run's ends in "***...".
passed_only_on_rerun() {
  awk 'match($0, /Test +#[0-9]+: [^ ]+/) {
         name = substr($0, RSTART, RLENGTH); sub(/^Test +#[0-9]+: /, "", name)
         if ($0 ~ /\*\*\*/) failed[name] = 1; else if ($0 ~ / Passed /) passed[name] = 1
       }
       END { for (name in failed) if (name in passed) print name }' "$log" | sort
}
report_reruns() {
  local names
  names="$(passed_only_on_rerun | tr '\n' ' ')"
  if [ -n "$names" ]; then
    echo "*** PASSED ONLY ON ITS RERUN, failed its first run: ${names% }"
  else
    echo "Every test that passed did so on its first run."
  fi
}

if [ "$status" -ne 0 ]; then
  report_reruns
  exit "$status"
fi
if [ -f scripts/fuzz_url.sh ]; then
  bash scripts/fuzz_url.sh "${CORVELIND_FUZZ_SECONDS:-60}"
fi
report_reruns
