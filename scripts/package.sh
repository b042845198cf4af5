#!/usr/bin/env bash
# Builds the Debian package tarnwell_<version>_<arch>.deb into the top of the
# source tree: a release build without tests, installed under /usr by CPack.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTARNWELL_BUILD_TESTS=OFF -DTARNWELL_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB)
rm -f tarnwell_*.deb
cp "$build"/package/tarnwell_*.deb .
ls -l tarnwell_*.deb
