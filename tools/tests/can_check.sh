#!/usr/bin/env bash
# The CAN example of docs/monitor.md end to end on QuarlexSim's OBD
# controller: an OBD request for the engine speed sent with -s on an 11-bit
# CAN connection, and its answer from 7E8 in the trace; the same with a
# period; the warning for a filter and a frame the connection's identifier
# size cannot carry; a J1939 request sent with -s and its answer decoded.
set -uo pipefail
tree=$1
source "$(dirname "$0")/monitor_env.sh"
monitor_env "$tree" can

readonly kAnswer='^ +[0-9]+\.[0-9]{6} +7E8  \[8\]  04 41 0C [0-9A-F]{2} [0-9A-F]{2} 00 00 00$'

"${monitor[@]}" -p CAN:Baud=500,IDSize=11 -c 7E8 -s 7DF#02010C -t 1 >"$dir/once.txt" 2>"$dir/once.err" ||
  fail "the CAN example: exit status $?"
cat "$dir/once.txt"
[ "$(grep -cE "$kAnswer" "$dir/once.txt")" -eq 1 ] || fail "the CAN example: not one answer from 7E8 with PID 0C"
[ ! -s "$dir/once.err" ] || fail "the CAN example warns: $(cat "$dir/once.err")"

"${monitor[@]}" -p CAN:Baud=500,IDSize=11 -c 7E8 -s 7DF#02.01.0C -g 200 -t 2 >"$dir/period.txt" 2>&1 ||
  fail "-g: exit status $?"
answers=$(grep -cE "$kAnswer" "$dir/period.txt")
# one at once and one per 200 ms: about 10 in 2 s; a loaded machine may lose a few
[ "$answers" -ge 5 ] && [ "$answers" -le 11 ] || fail "-g 200 for 2 s: $answers answers"

"${monitor[@]}" -p CAN:Baud=500 -c 7E8/7F0 -s 7DF#02010C -t 1 >"$dir/29.txt" 2>"$dir/29.err"
grep -q '^quarlex-monitor: warning: the filter -c 7E8/7F0 has an 11-bit identifier, but "CAN:Baud=500" connects with 29-bit identifiers only .*: it can never match$' \
  "$dir/29.err" || fail "no warning for an 11-bit filter on a 29-bit connection"
grep -q '^quarlex-monitor: warning: the frame -s 7DF#02010C has an 11-bit identifier' "$dir/29.err" ||
  fail "no warning for an 11-bit frame on a 29-bit connection"

"${monitor[@]}" -a F9:A00000000000F9F9 -s 18EA00F9#E5FE00 -P FEE5 -t 1 >"$dir/j1939.txt" 2>&1 ||
  fail "J1939 -s: exit status $?"
grep -qE '^ +[0-9.]+  6  FEE5 HOURS  00 -> FF  \[8\] .*  engine hours [0-9]+\.[0-9]{2} h$' "$dir/j1939.txt" ||
  fail "J1939 -s: no engine hours answering the request"
finish
