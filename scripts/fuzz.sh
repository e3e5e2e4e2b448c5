#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz/) with clang and runs each one over its
# seed corpus, then for FUZZ_RUNS new inputs (default 2000; -1 runs until
# stopped). New inputs go to a scratch directory; the seeds stay as they are.
# Any further arguments go to every harness (e.g. -max_total_time=600).
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
FUZZ_RUNS=${FUZZ_RUNS:-2000}

cmake -S . -B "$FUZZ_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DAUTOPOOL_BUILD_FUZZ=ON -DBUILD_TESTING=OFF -DAUTOPOOL_BUILD_BENCH=OFF -DAUTOPOOL_BUILD_SERVER=OFF
cmake --build "$FUZZ_BUILD_DIR" -j "$(nproc)" --target fuzzers

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  mkdir -p "$scratch/$name"
  echo "== $name"
  "$FUZZ_BUILD_DIR/fuzz/$name" -runs="$FUZZ_RUNS" -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 "$@" "$scratch/$name" "$corpus"
done
