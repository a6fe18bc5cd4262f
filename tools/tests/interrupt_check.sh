#!/usr/bin/env bash
# SIGINT and SIGTERM in the middle of a trace: the monitor ends its files at a
# whole record, disconnects, prints its summary and exits with status 0; the
# candump -l log reads whole with can-utils' log2asc and every pcap record is
# complete.
set -uo pipefail
tree=$1
source "$(dirname "$0")/monitor_env.sh"
monitor_env "$tree" interrupt

readonly kWaitSteps=300 # of 0.1 s: every wait below gives up after 30 s
readonly kFramesBeforeSignal=100

# Every record header of a pcap file and the length it announces, up to the
# file's end: "ok <records>" or what is wrong.
check_pcap() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
if len(data) < 24 or data[:4] != b"\xd4\xc3\xb2\xa1":
    sys.exit("no pcap global header")
if struct.unpack_from("<I", data, 20)[0] != 227:
    sys.exit("link type is not LINKTYPE_CAN_SOCKETCAN")
at, records = 24, 0
while at < len(data):
    if at + 16 > len(data):
        sys.exit("record header cut at byte %d" % at)
    captured, original = struct.unpack_from("<II", data, at + 8)
    if captured != 16 or original != 16:
        sys.exit("record %d announces %d/%d bytes" % (records, captured, original))
    if at + 16 + captured > len(data):
        sys.exit("record %d cut short" % records)
    at += 16 + captured
    records += 1
print("ok", records)
PY
}

for signal in INT TERM; do
  log="$dir/bus-$signal.log" pcap="$dir/bus-$signal.pcap" out="$dir/out-$signal.txt"
  "${monitor[@]}" -t 0 -w "$log" -W "$pcap" >"$out" 2>&1 &
  pid=$!
  for ((i = 0; i < kWaitSteps; i++)); do
    [ -f "$log" ] && [ "$(wc -l <"$log")" -ge $kFramesBeforeSignal ] && break
    sleep 0.1
  done
  [ "$(wc -l <"$log" 2>/dev/null || echo 0)" -ge $kFramesBeforeSignal ] ||
    fail "SIG$signal: fewer than $kFramesBeforeSignal frames logged within 30 s"
  kill -$signal $pid
  for ((i = 0; i < kWaitSteps; i++)); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 $pid 2>/dev/null; then
    fail "SIG$signal: the monitor still runs 30 s after the signal"
    kill -KILL $pid
  fi
  wait $pid
  status=$?
  tail -n 4 "$out"
  [ $status -eq 0 ] || fail "SIG$signal: exit status $status, not 0"
  grep -q '^stopped$' "$out" || fail "SIG$signal: no 'stopped' in the summary"
  grep -q '^[0-9]* message(s)$' "$out" || fail "SIG$signal: no message count in the summary"
  frames=$(wc -l <"$log")
  grep -q "^$frames frame(s) in $log\$" "$out" || fail "SIG$signal: the summary does not count the log's $frames frames"
  [ "$(tail -c 1 "$log" | od -An -c | tr -d ' ')" = '\n' ] || fail "SIG$signal: the log ends inside a line"
  bad=$(grep -cvE '^\([0-9]{10}\.[0-9]{6}\) can0 ([0-9A-F]{3}|[0-9A-F]{8})#([0-9A-F]{2}){0,8}$' "$log")
  [ "$bad" -eq 0 ] || fail "SIG$signal: $bad line(s) of the log are no candump -l lines"
  asc=$(log2asc -I "$log" can0) || fail "SIG$signal: log2asc refused the log"
  converted=$(grep -cE '^ *[0-9]+\.[0-9]+ +1 +[0-9A-F]+x? +Rx +d +[0-8]' <<<"$asc")
  [ "$converted" -eq "$frames" ] || fail "SIG$signal: log2asc converted $converted of $frames frames"
  verdict=$(check_pcap "$pcap" 2>&1)
  [ "$verdict" = "ok $frames" ] || fail "SIG$signal: pcap: $verdict (the log has $frames frames)"
  grep -q "^$frames frame(s) in $pcap\$" "$out" || fail "SIG$signal: the summary does not count the pcap's frames"
done
finish
