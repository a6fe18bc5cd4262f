#!/usr/bin/env bash
# Checks the driver's layers and the sources' formatting, then builds everything and runs every test:
# natively, with AddressSanitizer and UndefinedBehaviorSanitizer, with
# ThreadSanitizer, and the 32-bit Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup-machine.sh

jobs=$(nproc)
status=0
passed=0
failed=0
summaries=()
# Adds a tree's or program's counts to the closing line.
count() {  # what, passed, failed
  passed=$((passed + $2))
  failed=$((failed + $3))
  summaries+=("$1: $2 passed, $3 failed")
  if [ "$3" -ne 0 ]; then status=1; fi
}

run() {  # dir, ctest arguments...
  local dir=$1; shift
  echo "== ctest in $dir"
  local log="$dir/ctest-summary.log" total failures
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log" || true
  # ctest closes with "N% tests passed, F tests failed out of T".
  read -r failures total < <(sed -n 's/.* \([0-9][0-9]*\) tests\{0,1\} failed out of \([0-9][0-9]*\).*/\1 \2/p' "$log" | tail -1) || true
  if [ -z "${total:-}" ]; then
    count "$dir" 0 1  # ctest itself failed
  else
    count "$dir" $((total - failures)) "$failures"
  fi
}

configure() {  # dir, cmake arguments...; a tree that does not build counts as one failure
  local dir=$1; shift
  if cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null && ninja -C "$dir"; then return 0; fi
  count "$dir (build)" 0 1
  return 1
}

# The driver's include lines keep its layers (scripts/check-layers.sh): one
# check of the closing line, run before anything is built.
echo "== layers"
if bash scripts/check-layers.sh; then count "layers" 1 0; else count "layers" 0 1; fi
# Every source keeps the one formatting (scripts/check-format.sh).
echo "== format"
if bash scripts/check-format.sh; then count "format" 1 0; else count "format" 0 1; fi

configure build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARLEX_BENCH=ON && run build/native

configure build/asan -DCMAKE_BUILD_TYPE=Debug -DQUARLEX_SANITIZE=address &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run build/asan

configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DQUARLEX_SANITIZE=thread &&
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run build/tsan

if configure build/win32 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DQUARLEX_BENCH=ON; then
  export WINEPREFIX="$root/build/win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  run build/win32 -j 1
  wineserver -k 2>/dev/null || true
fi

# A short run of every fuzz target from its seed corpus; each target is one
# program of the closing line.
echo "== fuzz smoke"
fuzz_log=build/fuzz-smoke.log
mkdir -p build
fuzz_status=0
bash scripts/fuzz.sh 10 2>&1 | tee "$fuzz_log" || fuzz_status=1
fuzz_run=$(grep -c '^== .* for [0-9]*s$' "$fuzz_log" || true)
fuzz_failed=$(grep -c ' found a fault' "$fuzz_log" || true)
if [ "$fuzz_status" -ne 0 ] && [ "$fuzz_failed" -eq 0 ]; then fuzz_failed=1; fi  # it did not get to run
if [ "$fuzz_run" -lt "$fuzz_failed" ]; then fuzz_run=$fuzz_failed; fi
count "fuzz smoke" $((fuzz_run - fuzz_failed)) "$fuzz_failed"

echo
echo "== summary"
printf '%s\n' "${summaries[@]}"
echo "$passed passed, $failed failed"
exit $status
