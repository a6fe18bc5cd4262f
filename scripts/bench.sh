#!/usr/bin/env bash
# Builds the benchmark suite and runs it: every row of the table measured in
# one run, each ratio side by side in alternating rounds, then the table
# (row, measured, target, met/missed) with the machine it ran on.
# Options go to the suite: --quick, --rounds=N, --iterations=N, --round-ms=N,
# --traffic-rounds=N.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-machine.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARLEX_BENCH=ON >/dev/null
ninja -C build/native quarlex_bench QuarlexSim
# The load from elsewhere decides how often a waiting thread loses its CPU.
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
exec build/native/bench/quarlex_bench "$@"
