#!/usr/bin/env bash
# J1708 through the driver from the virtual vehicle's engine (MID 80): the
# trace shows each message as its MID and J1587 parameters with their values
# (engine speed decoded anew from the trace's bytes), the live view a line per
# parameter, and the CAN files are refused for a connection without CAN frames.
set -uo pipefail
tree=$1
source "$(dirname "$0")/monitor_env.sh"
monitor_env "$tree" j1708

"${monitor[@]}" -p J1708:Baud=9600 -t 2 >"$dir/trace.txt" 2>"$dir/trace.err" || fail "the J1708 trace: exit status $?"
head -n 6 "$dir/trace.txt"
[ ! -s "$dir/trace.err" ] || fail "the J1708 trace wrote to stderr: $(cat "$dir/trace.err")"
grep -qE '  MID 80  \[2\]  6E [0-9A-F]{2}  PID 6E coolant temperature [0-9]+ degF$' "$dir/trace.txt" ||
  fail "no coolant temperature (PID 6E, sent every second)"
# Each value against its bytes (at least 10 lines: 10 a second are sent):
# engine speed 0.25 rpm per bit, road speed 0.805 km/h per bit.
verdict=$(python3 - "$dir/trace.txt" <<'PY'
import re, sys
line = re.compile(r"^ +\d+\.\d{6}  MID 80  \[5\]  54 ([0-9A-F]{2}) BE ([0-9A-F]{2}) ([0-9A-F]{2})  "
                  r"PID 54 road speed ([0-9.]+) km/h, PID BE engine speed ([0-9.]+) rpm$")
problems, checked = [], 0
for text in open(sys.argv[1]):
    m = line.match(text.rstrip("\n"))
    if not m:
        continue
    speed, low, high = (int(g, 16) for g in m.group(1, 2, 3))
    want = ("%.1f" % (speed * 0.805), "%.2f" % ((high << 8 | low) * 0.25))
    if want != (m.group(4), m.group(5)):
        problems.append("%s: the bytes say %s" % (text.strip(), want))
    checked += 1
if checked < 10:
    problems.append("only %d lines" % checked)
print("; ".join(problems[:3]) if problems else "ok %d" % checked)
PY
)
echo "J1708 values: $verdict"
[[ "$verdict" == ok* ]] || fail "J1708 values: $verdict"

"${monitor[@]}" -p J1708 -L -t 2 >"$dir/live.txt" 2>&1 || fail "the J1708 live view: exit status $?"
grep -qE '^  MID 80  PID BE engine speed [0-9.]+ rpm$' "$dir/live.txt" || fail "the live view has no engine speed line"

"${monitor[@]}" -p J1708 -w "$dir/bus.log" >"$dir/out.txt" 2>"$dir/err.txt"
[ $? -eq 1 ] || fail "-w on J1708 is not refused as bad usage"
[ ! -e "$dir/bus.log" ] || fail "-w on J1708 made a file"
finish
