#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for the given number of
# seconds (default 60) from its seed corpus in fuzz/corpus/<target>.
# New inputs found go to build/fuzz/corpus/<target>, crashes to
# build/fuzz/artifacts/. Exit status 1 when a target finds a fault.
#   bash scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
shift || true
bash scripts/setup-machine.sh

cmake -S "$root" -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARLEX_FUZZ=ON -DQUARLEX_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=()
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")_fuzz"); done
fi
# Only the fuzz programs: the shared libraries are not linked with the
# sanitizer and coverage run-times.
ninja -C build/fuzz "${targets[@]}" >/dev/null

status=0
mkdir -p build/fuzz/artifacts
# The programs make their private directories (quarlex-fuzz-XXXXXX) in a
# temporary directory of this run, removed however the run ends: a crash
# leaves the program no chance to remove its own.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarlex-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  work="build/fuzz/corpus/$name"
  mkdir -p "$work"
  echo "== $target for ${seconds}s"
  if ! TMPDIR="$scratch" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "build/fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build/fuzz/artifacts/$name-" "$work" "fuzz/corpus/$name" 2>"build/fuzz/$name.log"; then
    echo "   $target found a fault:"
    tail -40 "build/fuzz/$name.log"
    status=1
  else
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "build/fuzz/$name.log" | sed 's/^/   /'
  fi
done
exit $status
