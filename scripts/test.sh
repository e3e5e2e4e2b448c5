#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite;
# then the fuzz harnesses, and the suite once more with AddressSanitizer and
# UBSan. SKIP_FUZZ=1 or SKIP_SANITIZE=1 leave out those steps; further
# arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh

# Widget tests draw offscreen; the web view's tests want a display server,
# so without one the suite runs inside a virtual one.
run_ctest() {
  local ctest_cmd=(ctest --test-dir "$1" --output-on-failure -j 2 "${@:2}")
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1600x1000x24" "${ctest_cmd[@]}"
  else
    "${ctest_cmd[@]}"
  fi
}

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build "$BUILD_DIR" -j "$(nproc)"
run_ctest "$BUILD_DIR" "$@"

if [ -z "${SKIP_FUZZ:-}" ]; then
  bash scripts/fuzz.sh
fi

if [ -z "${SKIP_SANITIZE:-}" ]; then
  ASAN_BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
  cmake -S . -B "$ASAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DAUTOPOOL_SANITIZE=ON -DAUTOPOOL_BUILD_BENCH=OFF
  cmake --build "$ASAN_BUILD_DIR" -j "$(nproc)"
  # Leaks are not checked: request threads and their pool are left running
  # at exit on purpose. Every other report ends the test; the one Qt WebEngine
  # needs suppressed is handled by tests/sanitizer/WebEngineDeleteShim.cpp.
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  run_ctest "$ASAN_BUILD_DIR" "$@"
fi
