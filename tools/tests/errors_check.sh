#!/usr/bin/env bash
# Each failure the monitor reports names its cause, on stderr, with the exit
# status of its kind (1 bad usage, 2 a driver or connection failure); -h is
# help on stdout with status 0.
set -uo pipefail
tree=$1
source "$(dirname "$0")/monitor_env.sh"
monitor_env "$tree" errors

# expect STATUS STDERR-PATTERN ARGS...: runs the monitor, checks its status and
# that stderr has a line matching the pattern (grep -E).
expect() {
  local status=$1 pattern=$2
  shift 2
  "$@" >"$dir/out.txt" 2>"$dir/err.txt"
  local got=$?
  [ $got -eq "$status" ] || fail "$*: exit status $got, not $status"
  grep -qE -- "$pattern" "$dir/err.txt" || { fail "$*: no '$pattern' on stderr"; cat "$dir/err.txt" >&2; }
}

expect 2 '^quarlex-monitor: connect refused: 136: Error Connecting: [^ ]' "${monitor[@]}" -p FOO:Baud=250
expect 2 'the driver takes no protocol in "FOO:Baud=250"' "${monitor[@]}" -p FOO:Baud=250
! grep -q 'refused: 136 136' "$dir/err.txt" || fail "the code is printed twice"
expect 2 '^  device 2 \(MARN26k-xx\) needs the J2534 library registered with Name "MARN" and Vendor "Velmora Systems Inc\.", and there is none in .*/home/\.passthru/\*\.json' \
  "${monitor[@]}" -d 2
sed -e "s|libQuarlexSim.so|libGone.so|" "$HOME/.passthru/quarlexsim.json" > "$HOME/.passthru/gone.json"
mv "$HOME/.passthru/quarlexsim.json" "$dir/quarlexsim.json"
expect 2 "^  device 1 \\(KELT\\): the J2534 library registered with Name \"KELT\" and Vendor \"Velmora Systems Inc\.\", $tree/j2534/libGone\.so, does not exist\$" \
  "${monitor[@]}"
rm "$HOME/.passthru/gone.json"
mv "$dir/quarlexsim.json" "$HOME/.passthru/quarlexsim.json"
expect 2 '^  device 12 is not in .*/windir/QUARLEX\.INI \(its devices: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11\)' "${monitor[@]}" -d 12
expect 2 "^quarlex-monitor: $dir/none\.so: the library could not be loaded: .*No such file or directory" \
  "${monitor[@]:0:1}" -l "$dir/none.so"
expect 2 '^  -l <library> names the driver library' "${monitor[@]:0:1}" -l "$dir/none.so"
# Every output path is tried before the watch: a chart that cannot be written
# stops the monitor before it connects, not after a drive.
for output in --plot --csv -w -W; do
  expect 2 "^quarlex-monitor: cannot write $dir/none/out: No such file or directory\$" \
    "${monitor[@]}" -t 1 "$output" "$dir/none/out"
  ! grep -q 'watching' "$dir/out.txt" || fail "$output to a path that cannot be written: the watch began"
done
expect 1 "^quarlex-monitor: bad value 'F9:123' for -a" "${monitor[@]}" -a F9:123
[ ! -s "$dir/out.txt" ] || fail "bad usage wrote to stdout"
# The cause stays on the screen: it is the last line, after a short usage and the option's own lines.
[ "$(tail -n 1 "$dir/err.txt")" = "quarlex-monitor: bad value 'F9:123' for -a" ] || fail "bad usage: the cause is not last"
grep -q '^  -a <addr>:<NAME>  protect a J1939 address' "$dir/err.txt" || fail "bad usage: no usage of -a"
[ "$(wc -l <"$dir/err.txt")" -le 3 ] || fail "bad usage: $(wc -l <"$dir/err.txt") lines on stderr"
expect 1 "^quarlex-monitor: unknown option '--bogus'\$" "${monitor[@]}" --bogus
[ "$(tail -n 1 "$dir/err.txt")" = "quarlex-monitor: unknown option '--bogus'" ] || fail "unknown option: the cause is not last"
# A bit rate the driver refuses: the speeds the INI file lists for the protocol.
expect 2 '^  the bit rate Baud=123 is not one of the speeds that .*/windir/QUARLEX\.INI lists for J1939: 125, 250, 500, 1000, Auto$' \
  "${monitor[@]}" -p J1939:Baud=123

"${monitor[@]}" -h >"$dir/out.txt" 2>"$dir/err.txt" || fail "-h: exit status $?, not 0"
grep -q '^Usage: ' "$dir/out.txt" || fail "-h: no usage on stdout"
[ ! -s "$dir/err.txt" ] || fail "-h wrote to stderr"

"${monitor[@]}" -x >"$dir/out.txt" 2>&1 || fail "-x: exit status $?"
grep -q '^    2   MARN26k-xx .*\[no J2534 library registered as "MARN" by "Velmora Systems Inc."\]$' "$dir/out.txt" ||
  fail "-x does not mark device 2 as having no adapter library"
grep -q '^    1   KELT .*adapter$' "$dir/out.txt" || fail "-x marks device 1, whose library is registered"
grep -q "^J2534 registrations are read from $HOME/.passthru/\*.json" "$dir/out.txt" ||
  fail "-x does not say where the registrations are read from"
mkdir -p "$dir/empty"
windir="$dir/empty" "${monitor[@]}" -x >"$dir/out.txt" 2>&1
grep -q "^No RP121032.INI in the Windows directory ($dir/empty): " "$dir/out.txt" ||
  fail "a missing RP121032.INI does not name the directory searched"
# Without its INI file the driver still passes on J2534's microseconds: a
# 1 s watch shows times below 1 s (not near 1000 s), and the warning says which
# files were looked for.
windir="$dir/empty" expect 0 "^quarlex-monitor: warning: no QUARLEX.INI in the Windows directory \(looked for $dir/empty/QUARLEX.INI and $dir/empty/quarlex.ini\): QUARLEX time stamps are the adapter's J2534 microseconds" \
  "${monitor[@]}" -t 1
last=$(grep -E '^ +[0-9]+\.[0-9]{6}  ' "$dir/out.txt" | tail -n 1 | awk '{print int($1)}')
[ -n "$last" ] && [ "$last" -lt 2 ] || fail "without QUARLEX.INI a 1 s watch ends at ${last:-no} s"
finish
