#!/usr/bin/env bash
# Runs the local-scan benchmark at a quarter, half and full size of a
# 16000-file, 2000-directory site. Build first (a release build gives the
# figures that matter):
#   cmake --preset default && cmake --build --preset default --target bench_local_scan
#   bench/local_scan/run.sh [build/default/bin]
set -euo pipefail
bin="${1:-$(dirname "$0")/../../build/default/bin}"
for size in "4000 500" "8000 1000" "16000 2000"; do
  # shellcheck disable=SC2086
  "$bin/bench_local_scan" $size
done
