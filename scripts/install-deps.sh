#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

pkgs=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-webengine-dev qt6-webengine-dev-tools
  qt6-l10n-tools qt6-translations-l10n libgl-dev libfontconfig-dev
  qtkeychain-qt6-dev qt6-svg-dev
  libjsoncpp-dev libcurl4-openssl-dev
  libcpp-httplib-dev libsqlite3-dev libssl-dev zlib1g-dev libbrotli-dev
  postgresql libpq-dev
  fonts-wqy-microhei libjs-leaflet
  xvfb xauth
  libgtest-dev wrk
  poppler-utils
  chromium chromium-driver python3-selenium
  clang clang-format
  dpkg-dev lintian appstream desktop-file-utils
)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
