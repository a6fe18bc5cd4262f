# Sourced by the monitor's end-to-end checks. monitor_env TREE NAME makes a
# private HOME with QuarlexSim registered as the KELT adapter (devices 1 and
# 9) and under its own name (device 10), and a private
# Windows directory with the driver's INI files under TREE/monitor-checks/NAME,
# exports them with the virtual vehicle switched on, and sets $dir to that
# directory and the array $monitor to the monitor of TREE with its driver.
# fail TEXT records a failed check; finish exits with the checks' verdict.
monitor_env() {
  local tree=$1 name=$2
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  dir="$tree/monitor-checks/$name"
  rm -rf "$dir"
  mkdir -p "$dir/home/.passthru" "$dir/windir"
  cat > "$dir/home/.passthru/quarlexsim.json" <<JSON
{ "NAME": "KELT", "VENDOR": "Velmora Systems Inc.", "FUNCTION_LIB": "$tree/j2534/libQuarlexSim.so" }
JSON
  # and under its own identity, as the package registers it: device 10
  cat > "$dir/home/.passthru/quarlexsim-own.json" <<JSON
{ "NAME": "QuarlexSim", "VENDOR": "QUARLEX", "FUNCTION_LIB": "$tree/j2534/libQuarlexSim.so" }
JSON
  sed -e "s|^DebugFile=.*|DebugFile=$dir/windir/DebugRP1210.txt|" "$root/config/QUARLEX.INI" > "$dir/windir/QUARLEX.INI"
  printf '[RP1210Support]\nAPIImplementations=QUARLEX\n' > "$dir/windir/RP121032.INI"
  export HOME="$dir/home" windir="$dir/windir" QUARLEX_SIM_VEHICLE=1
  monitor=("$tree/tools/quarlex-monitor" -l "$tree/driver/libQUARLEX.so")
  failures=0
}

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}
