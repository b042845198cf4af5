#!/bin/sh
# Builds the reply fuzzer with clang and runs it.
#   fuzz/run.sh [SECONDS]      (default 60; 0 runs until stopped)
# Crashes land in fuzz/build/ as crash-* files; the corpus grows in
# fuzz/build/corpus, seeded from fuzz/corpus.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-60}
build="$here/build"
CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
mkdir -p "$build/corpus"
cp -n "$here"/corpus/* "$build/corpus/" 2>/dev/null || true
cd "$build"
if [ "$seconds" -gt 0 ]; then
  exec ./reply_fuzzer -max_total_time="$seconds" -max_len=4096 corpus
else
  exec ./reply_fuzzer -max_len=4096 corpus
fi
