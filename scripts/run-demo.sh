#!/usr/bin/env bash
# Installs what is missing, builds, and publishes the sample site in
# demo/site to a real FTP server on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"
exec demo/publish-demo.sh "$PWD/build/default/bin/tarnwell"
