#!/usr/bin/env bash
# Runs the demo with the programs of a built tree and checks that its output
# shows an address claim, the engine's DM1 reassembled from its BAM, the VIN
# fetched by a request, and decoded parameters in the trace and the live view.
set -uo pipefail
tree=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(bash "$root/scripts/demo.sh" --built "$tree" 2>&1)
status=$?
echo "$out"
missing=()
grep -q "address claim: 00 NAME 90000000FFE00417" <<<"$out" || missing+=("the engine's address claim")
grep -q "FECA DM1 .*(BAM)  lamps 04, SPN 110 FMI 16 OC 3, SPN 100 FMI 18 OC 1" <<<"$out" || missing+=("the DM1")
grep -q 'FEEC VI .*VIN "1ZXTR47E9RL000417"' <<<"$out" || missing+=("the VIN")
grep -q 'FEF1 CCVS .*  vehicle speed [0-9.]* km/h' <<<"$out" || missing+=("the decoded vehicle speed")
grep -q 'FEEE ET1 .*  coolant temperature [0-9-]* degC' <<<"$out" || missing+=("the decoded coolant temperature")
grep -q '^ *190 engine speed  *00  [0-9.]* rpm$' <<<"$out" || missing+=("the live view's engine speed")
if [ $status -ne 0 ] || [ ${#missing[@]} -ne 0 ]; then
  echo "demo check: exit status $status; missing: ${missing[*]:-nothing}" >&2
  exit 1
fi
