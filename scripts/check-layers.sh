#!/usr/bin/env bash
# Checks the driver's layers by its include lines:
# - no subsystem folder includes driver/api: the worker and the exports
#   include the subsystems, never the reverse;
# - driver/requests, which every subsystem may include, includes nothing of
#   the driver but itself (the platform and the public headers it may);
# - the driver core has no operating-system header or conditional: those
#   belong to platform/.
# Prints every line that breaks a rule; exit status 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
# rule text, grep -E pattern of a breaking line, pattern of lines it allows
# after all (or ''), then the files
check() {
  local rule=$1 pattern=$2 allowed=$3; shift 3
  local found
  found=$(grep -EnH "$pattern" "$@" || true)
  if [ -n "$allowed" ] && [ -n "$found" ]; then found=$(grep -Ev "$allowed" <<<"$found" || true); fi
  if [ -n "$found" ]; then
    echo "check-layers: $rule:"
    echo "$found"
    status=1
  fi
}

include='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]'
mapfile -t subsystems < <(find driver -mindepth 2 -type f \( -name '*.h' -o -name '*.cpp' \) -not -path 'driver/api/*' | sort)
mapfile -t requests < <(find driver/requests -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
mapfile -t core < <(find driver -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

check "a subsystem includes driver/api" "${include}([^\">]*/)?api/" '' "${subsystems[@]}"
check "driver/requests includes another driver folder" "${include}(driver/|\\.\\./)" \
  ":[0-9]+:${include#^}driver/requests/" "${requests[@]}"
check "the driver core includes an operating-system header" \
  "${include}(windows|winsock2|pthread|dlfcn|unistd)\\.h[\">]" '' "${core[@]}"
check "the driver core tests the operating system" \
  '^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif).*(_WIN32|_WIN64|__linux__|__unix__|__APPLE__)' '' "${core[@]}"

if [ "$status" -eq 0 ]; then echo "check-layers: the driver's layers hold"; fi
exit "$status"
