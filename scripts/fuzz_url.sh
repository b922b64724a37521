#!/usr/bin/env bash
# Fuzzes the URL library with libFuzzer for a bounded time: fuzz_url.sh [seconds]
# (default 60). Seeds are the inputs of tests/data/urltestdata.json. Exits non-zero
# when the fuzzer finds a crash, a sanitizer report or a failed check; the input that
# did it is kept in the build directory.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVELIND_FUZZ_BUILD_DIR:-$root/build-fuzz}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVELIND_FUZZ=ON -DCORVELIND_GTK=OFF -DCORVELIND_TESTS=OFF -DCORVELIND_BENCHMARKS=OFF \
  >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$build" --target url_fuzz -j"$(nproc)"

# One seed per input, and one per input with its base ("input\x1Fbase").
mkdir -p "$work/corpus"
python3 - "$root/tests/data/urltestdata.json" "$work/corpus" <<'PY'
import json, os, sys
entries = [e for e in json.load(open(sys.argv[1], encoding="utf-8")) if isinstance(e, dict)]
for i, e in enumerate(entries):
    seeds = [e["input"]] + ([e["input"] + "\x1f" + e["base"]] if e.get("base") else [])
    for j, s in enumerate(seeds):
        with open(os.path.join(sys.argv[2], f"{i}-{j}"), "wb") as f:
            f.write(s.encode("utf-8", "surrogatepass"))
PY

"$build/fuzz/url_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict="$root/fuzz/url.dict" -artifact_prefix="$build/" -print_final_stats=1 "$work/corpus"
