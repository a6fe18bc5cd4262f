#!/usr/bin/env bash
# Builds and runs the hand-off benchmark and prints the ratio of a worker-
# answered call to the bare post-and-semaphore round trip.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-machine.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARLEX_BENCH=ON >/dev/null
ninja -C build/native handoff_bench
exec build/native/bench/handoff_bench --benchmark_min_time=1 "$@"
