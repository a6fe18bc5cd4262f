#!/usr/bin/env bash
# The demo: QuarlexSim's virtual vehicle seen through the QUARLEX driver by
# quarlex-monitor. The simulator is registered under its own identity in a
# private HOME, so it is device 10 of the INI file (QuarlexSim), and the
# driver's INI files are put in a private Windows directory, so nothing
# outside build/ is touched.
#
#   bash scripts/demo.sh                 builds what it needs, then runs
#   bash scripts/demo.sh --built <dir>   runs with the programs of a built tree
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ "${1:-}" = "--built" ]; then
  tree=$(cd "$2" && pwd)
  shift 2
else
  bash scripts/setup-machine.sh demo
  tree="$root/build/demo-tree"
  # Unoptimised: the quickest build, and fast enough for a demo.
  cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=None -DQUARLEX_TESTS=OFF >/dev/null
  ninja -C "$tree" QUARLEX QuarlexSim quarlex-monitor >/dev/null
fi

demo="$tree/demo"
rm -rf "$demo"
mkdir -p "$demo/home/.passthru" "$demo/windir"
cat > "$demo/home/.passthru/quarlexsim.json" <<JSON
{
  "NAME": "QuarlexSim",
  "VENDOR": "QUARLEX",
  "FUNCTION_LIB": "$tree/j2534/libQuarlexSim.so",
  "CAN": true,
  "J1939": true
}
JSON
sed -e "s|^DebugFile=.*|DebugFile=$demo/windir/DebugRP1210.txt|" -e "s|^DebugLevel=.*|DebugLevel=1|" \
  config/QUARLEX.INI > "$demo/windir/QUARLEX.INI"
printf '[RP1210Support]\nAPIImplementations=QUARLEX\n' > "$demo/windir/RP121032.INI"

export HOME="$demo/home" windir="$demo/windir"
export QUARLEX_SIM_VEHICLE=1 QUARLEX_SIM_VBATT_MV=12600
monitor=("$tree/tools/quarlex-monitor" -l "$tree/driver/libQUARLEX.so")

echo "== The RP1210 implementations this machine has (the private Windows directory)"
"${monitor[@]}" -x
echo
echo "== J1939 trace: address claims, vehicle speed, coolant, the DM1 broadcast, and the VIN"
echo "   requested twice (globally: by BAM; from the engine: by RTS/CTS), as service tool F9"
"${monitor[@]}" -d 10 -p "J1939:Baud=250" -a F9:A00000000000F9F9 -r EE00 -r FEEC -r FEEC@00 \
  -P EE00 -P FECA -P FEEC -P FEF1@00 -P FEEE -t 3 -w "$demo/vehicle.log" "$@"
echo
echo "== Live view of every group on the bus for 2 s (like cansniffer)"
"${monitor[@]}" -d 10 -p "J1939:Baud=250" -L -t 2
echo
echo "candump -l log of the trace: $demo/vehicle.log ($(wc -l < "$demo/vehicle.log") frames)"
echo "Driver log: $(ls "$demo"/windir/DebugRP1210_*.txt 2>/dev/null || echo none)"
