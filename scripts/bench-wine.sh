#!/usr/bin/env bash
# Builds the 32-bit Windows tree with the benchmark and runs the rows that run
# under Wine (pacing under load, the rows of adapters behind USB), then prints
# their table.
# Options go to the program: --quick, --rounds=N, --traffic-rounds=N.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup-machine.sh
cmake -S . -B build/win32 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DQUARLEX_BENCH=ON >/dev/null
ninja -C build/win32 quarlex_pacing QuarlexSim
export WINEPREFIX="$root/build/win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1 || true
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(wine --version)"
status=0
wine build/win32/bench/quarlex_pacing.exe "$@" || status=$?
wineserver -k 2>/dev/null || true
exit $status
