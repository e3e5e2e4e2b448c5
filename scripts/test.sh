#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
cmake --build "$BUILD_DIR" -j "$(nproc)"

# Widget tests draw offscreen; the web view's tests want a display server,
# so without one the suite runs inside a virtual one.
ctest_cmd=(ctest --test-dir "$BUILD_DIR" --output-on-failure -j 2 "$@")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1600x1000x24" "${ctest_cmd[@]}"
else
  "${ctest_cmd[@]}"
fi
