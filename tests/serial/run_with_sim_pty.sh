#!/usr/bin/env bash
# Runs a test program with an SLCAN adapter on a serial port: a native
# quarlex-sim with the virtual vehicle and its SLCAN bridge on a
# pseudo-terminal. The program finds the port in QUARLEX_SERIAL_TEST_PORT:
# the pseudo-terminal's path, or, with --com N, the Windows port COMN, which
# a link in the Wine prefix's dosdevices maps to the pseudo-terminal.
#
#   run_with_sim_pty.sh [--com N] <quarlex-sim> <QuarlexSim library> -- program [args...]
#
# Exit status: the program's; 77 (a skipped test) when quarlex-sim is not
# built (the Windows tree takes it from the native one); 1 when the
# simulator does not start.
set -euo pipefail
usage="usage: run_with_sim_pty.sh [--com N] <quarlex-sim> <QuarlexSim library> -- program [args...]"
fail() {
  echo "run_with_sim_pty: $*" >&2
  exit 1
}
com=""
if [ "${1:-}" = "--com" ]; then
  [[ "${2:-}" =~ ^[1-9][0-9]?$ ]] || fail "--com needs a port number from 1 to 99 ($usage)"
  com="$2"
  shift 2
fi
[ $# -ge 4 ] && [ "$3" = "--" ] || fail "$usage"
sim="$1" library="$2"
shift 3
if [ ! -x "$sim" ] || [ ! -f "$library" ]; then
  echo "run_with_sim_pty: skipped: no native quarlex-sim at $sim (build the native tree first)" >&2
  exit 77
fi
# Every wait is bounded; generous for a loaded machine.
start_wait_s=20
run_s=600
wine_exit_wait_s=30

out=$(mktemp)
"$sim" --vehicle --pty -l "$library" --seconds "$run_s" >"$out" 2>&1 &
sim_pid=$!
stop() {
  kill -INT "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -f "$out"
}
trap stop EXIT

pty=""
for _ in $(seq $((start_wait_s * 10))); do
  pty=$(sed -n 's|^SLCAN bridge of CAN1 on \(/dev/.*\)$|\1|p' "$out")
  [ -n "$pty" ] && grep -q "^running" "$out" && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$pty" ] || fail "quarlex-sim announced no pseudo-terminal within ${start_wait_s} s; it printed: $(cat "$out")"

if [ -n "$com" ]; then
  [ -n "${WINEPREFIX:-}" ] || fail "--com needs WINEPREFIX (the Wine prefix of the tests)"
  mkdir -p "$WINEPREFIX/dosdevices"
  ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$com"
  export QUARLEX_SERIAL_TEST_PORT="COM$com"
else
  export QUARLEX_SERIAL_TEST_PORT="$pty"
fi
echo "run_with_sim_pty: the adapter's port is $QUARLEX_SERIAL_TEST_PORT ($pty)"
status=0
"$@" || status=$?
if [ -n "$com" ]; then
  # The Wine server keeps the port open a moment after the program; the
  # pseudo-terminal is its controlling terminal, and closing the other side
  # first would hang it up (it then prints its object table).
  timeout "$wine_exit_wait_s" wineserver -w || true
fi
exit "$status"
