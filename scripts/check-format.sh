#!/usr/bin/env bash
# Checks that every C and C++ source keeps the one formatting of .clang-format.
# Prints the places that differ; exit status 1 when there is one.
# To mend them: git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror
