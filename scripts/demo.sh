#!/usr/bin/env bash
# The demo: QuarlexSim's virtual vehicle seen through the QUARLEX driver by
# quarlex-monitor. The simulator is registered as the J2534 library of the
# KELT adapter model in a private HOME, and the example QUARLEX.INI is put in
# a private Windows directory, so nothing outside build/ is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup-machine.sh

cmake -S "$root" -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/native QUARLEX QuarlexSim quarlex-monitor >/dev/null

demo="$root/build/demo"
rm -rf "$demo"
mkdir -p "$demo/home/.passthru" "$demo/windir"
cat > "$demo/home/.passthru/quarlexsim.json" <<JSON
{
  "NAME": "KELT",
  "VENDOR": "Velmora Systems Inc.",
  "FUNCTION_LIB": "$root/build/native/sim/libQuarlexSim.so",
  "CAN": true,
  "J1939": true
}
JSON
sed -e "s|^DebugFile=.*|DebugFile=$demo/windir/DebugRP1210.txt|" -e "s|^DebugLevel=.*|DebugLevel=1|" \
  config/QUARLEX.INI > "$demo/windir/QUARLEX.INI"

export HOME="$demo/home" windir="$demo/windir"
# The simulated vehicle: engine frames replayed onto the first CAN bus.
export QUARLEX_SIM_REPLAY="$root/scripts/demo-vehicle.log"
export QUARLEX_SIM_VBATT_MV=12600

build/native/tools/quarlex-monitor -l build/native/driver/libQUARLEX.so -d 1 -p "J1939:Baud=250" -t 3 "$@"

echo
echo "Driver log: $(ls "$demo"/windir/DebugRP1210_*.txt)"
sed -e 's/^/  /' "$demo"/windir/DebugRP1210_*.txt | head -40
