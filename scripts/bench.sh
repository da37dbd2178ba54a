#!/usr/bin/env bash
# Builds the benchmark in build/ (optimised, as scripts/test.sh does) and prints the link's
# figures on this machine as a table: latency next to the pseudo-terminal floor, throughput,
# allocations, idle wake-ups and connect time.
#   scripts/bench.sh           the full run (under a minute)
#   scripts/bench.sh --quick   a few seconds, rough figures
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build_dir=build
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QV2_CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target qv2-bench >/dev/null
exec "$build_dir/bench/qv2-bench" "$@"
