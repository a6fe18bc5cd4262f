#!/usr/bin/env bash
# The Windows build under Wine: Ctrl-C (SIGINT, which Wine turns into the
# console's Ctrl-C event) in the middle of a trace ends the log and the pcap at
# a whole record, prints the summary and exits with status 0. QuarlexSim is
# registered for the KELT adapter under a key of this run, removed at the end;
# the driver uses its default devices (no INI file is needed).
set -uo pipefail
tree=$1
dir="$tree/monitor-checks/wine-interrupt"
rm -rf "$dir"
mkdir -p "$dir"
export QUARLEX_SIM_VEHICLE=1
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

readonly kKey="HKLM\\Software\\PassThruSupport.04.04\\zz-quarlex-monitor-check-$$"
readonly kWaitSteps=600 # of 0.1 s: every wait below gives up after 60 s
windows_path() { echo "Z:$1" | tr / '\\'; }
wine reg add "$kKey" /v Name /d KELT /f >/dev/null 2>&1
wine reg add "$kKey" /v Vendor /d "Velmora Systems Inc." /f >/dev/null 2>&1
wine reg add "$kKey" /v FunctionLibrary /d "$(windows_path "$tree/j2534/QuarlexSim.dll")" /f >/dev/null 2>&1
trap 'wine reg delete "$kKey" /f >/dev/null 2>&1' EXIT

log="$dir/bus.log" pcap="$dir/bus.pcap" out="$dir/out.txt"
wine "$tree/tools/quarlex-monitor.exe" -l "$(windows_path "$tree/driver/QUARLEX.DLL")" -t 0 \
  -w "$(windows_path "$log")" -W "$(windows_path "$pcap")" >"$out" 2>&1 &
pid=$!
for ((i = 0; i < kWaitSteps; i++)); do
  [ -f "$log" ] && [ "$(wc -l <"$log")" -ge 100 ] && break
  sleep 0.1
done
[ "$(wc -l <"$log" 2>/dev/null || echo 0)" -ge 100 ] || fail "fewer than 100 frames logged within 60 s"
kill -INT $pid
for ((i = 0; i < kWaitSteps; i++)); do
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if kill -0 $pid 2>/dev/null; then
  fail "the monitor still runs 60 s after Ctrl-C"
  kill -KILL $pid
fi
wait $pid
status=$?
tail -n 4 "$out"
[ $status -eq 0 ] || fail "exit status $status, not 0"
grep -q '^stopped' "$out" || fail "no 'stopped' in the summary"
frames=$(wc -l <"$log")
grep -q "^$frames frame(s) in " "$out" || fail "the summary does not count the log's $frames frames"
[ "$(tail -c 1 "$log" | od -An -c | tr -d ' ')" = '\n' ] || fail "the log ends inside a line"
bad=$(grep -cvE '^\([0-9]{10}\.[0-9]{6}\) can0 ([0-9A-F]{3}|[0-9A-F]{8})#([0-9A-F]{2}){0,8}$' "$log")
[ "$bad" -eq 0 ] || fail "$bad line(s) of the log are no candump -l lines (CR line ends?)"
# 24 bytes of global header, then whole records of 16 + 16 bytes.
size=$(stat -c %s "$pcap")
[ "$size" -eq $((24 + 32 * frames)) ] || fail "pcap of $size bytes for $frames frames"
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
