#!/usr/bin/env bash
# Builds the Debian packages "autopool" and "autopool-server" into
# build/packages/ (install with: sudo apt-get install ./build/packages/autopool*.deb).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j "$(nproc)" --target autopool autopool-server autopool_skin_images \
  autopool_icons autopool_package_docs
(cd "$BUILD_DIR" && cpack -G DEB -B "$PWD/packages")
ls -1 "$BUILD_DIR"/packages/*.deb
