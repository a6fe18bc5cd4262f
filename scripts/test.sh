#!/usr/bin/env bash
# Builds everything and runs every test: natively, with AddressSanitizer and
# UndefinedBehaviorSanitizer, with ThreadSanitizer, and the 32-bit Windows
# build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup-machine.sh

jobs=$(nproc)
status=0
run() {  # name, ctest arguments...
  local dir=$1; shift
  echo "== ctest in $dir"
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"; then status=1; fi
}

configure() {  # dir, cmake arguments...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir"
}

configure build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARLEX_BENCH=ON
run build/native

configure build/asan -DCMAKE_BUILD_TYPE=Debug -DQUARLEX_SANITIZE=address
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run build/asan

configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DQUARLEX_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run build/tsan

configure build/win32 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
export WINEPREFIX="$root/build/win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1 || true
run build/win32 -j 1
wineserver -k 2>/dev/null || true

# A short run of every fuzz target from its seed corpus.
echo "== fuzz smoke"
if ! bash scripts/fuzz.sh 10; then status=1; fi

if [ $status -ne 0 ]; then
  echo "Some tests failed."
fi
exit $status
