#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix: a silent install with
# QuarlexSim, the files, registry values and master file checked, the installed
# quarlex-monitor.exe listing the implementations and tracing QuarlexSim's
# virtual vehicle through the installed QUARLEX.DLL, quarlex-sim.exe recording
# the vehicle, the debug log written into the log folder under ProgramData, a
# silent uninstall through the registered quiet uninstall string (which waits
# until it is done), and the master file back as it was, with another vendor's
# implementation listed before QUARLEX and one registered after it, and
# nothing of the installer left (the PassThruSupport.04.04 key it created, the
# temporary uninstaller). A second round keeps a driver INI file the machine
# already had and uninstalls with the plain Uninstall.exe /S, which returns at
# once. A third round, on a machine without a master file and with another
# J2534 registration, removes the master file it created and keeps the other
# registration. With "serial" (an installer built with QuarlexSerial), a
# fourth round installs QuarlexSerial registered on a port (the SLCAN bridge
# of the installed quarlex-sim.exe on a loopback TCP port), traces device 11
# through it, and uninstalls it.
#
#   installer_test.sh <QuarlexSetup-<version>.exe> [serial]
set -euo pipefail
installer=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
with_serial=${2:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/quarlex-installer.XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

wineboot -i >/dev/null 2>&1 || true
wineserver -w
windows="$WINEPREFIX/drive_c/windows"
# A 32-bit prefix has no SysWOW64; a 64-bit one puts 32-bit DLLs there.
sysdir="$windows/system32"
[ -d "$windows/syswow64" ] && sysdir="$windows/syswow64"
instdir_win='C:\Program Files\QUARLEX'
instdir=$(winepath -u "$instdir_win" 2>/dev/null)
master="$windows/RP121032.INI"
programdata=$(winepath -u 'C:\ProgramData' 2>/dev/null)
temp=$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')" 2>/dev/null)
passthru_root='HKLM\Software\PassThruSupport.04.04'
original=$'; RP1210 master file of this machine\r\n[RP1210Support]\r\nAPIImplementations=OTHERVENDOR\r\n\r\n[Notes]\r\nKept=yes\r\n'

reg32() {  # value of a registry key as the 32-bit installer and driver see it
  wine reg query "$1" /v "$2" /reg:32 2>/dev/null | tr -d '\r' | awk -v v="$2" '$1 == v {$1 = ""; $2 = ""; sub(/^  */, ""); print}'
}
key_exists() { wine reg query "$1" /reg:32 >/dev/null 2>&1; }
run_silently() {  # a program and its arguments; waits until every Wine process is done
  wine "$@" >/dev/null 2>&1 || true
  wineserver -w
}
# The uninstaller leaves no copy of itself in the temporary folder, and its
# helper that deletes the copy has ended (wineserver -w waited for it).
expect_no_temporary_uninstaller() {
  local left
  left=$(find "$temp" -mindepth 1 -maxdepth 1 -name '~nsu*' 2>/dev/null)
  [ -z "$left" ] || fail "the temporary uninstaller is left ($1): $left"
}

printf '%s' "$original" >"$master"

echo "== silent install with QuarlexSim"
run_silently "$installer" /S /SIM
[ -f "$sysdir/QUARLEX.DLL" ] || [ -f "$sysdir/quarlex.dll" ] || fail "QUARLEX.DLL is not in the 32-bit system directory"
[ -f "$windows/QUARLEX.INI" ] || fail "QUARLEX.INI is not in the Windows directory"
# The example file, only its debug log moved to where a standard user may write.
example_ini=$(dirname "$0")/../../config/QUARLEX.INI
sed 's/^DebugFile=.*/DebugFile=C:\\ProgramData\\QUARLEX\\DebugRP1210.txt/' "$example_ini" | cmp -s - "$windows/QUARLEX.INI" ||
  fail "the installed QUARLEX.INI is not the example with its DebugFile in ProgramData: $(grep -n DebugFile "$windows/QUARLEX.INI")"
[ -d "$programdata/QUARLEX" ] || fail "no log folder C:\ProgramData\QUARLEX"
for f in QuarlexSetup.exe QuarlexUnregister.exe QuarlexSim.dll quarlex-monitor.exe quarlex-sim.exe Uninstall.exe; do
  [ -f "$instdir/$f" ] || fail "$instdir_win\\$f is not installed"
done
printf '%s' "$original" | sed 's/^APIImplementations=OTHERVENDOR/&,QUARLEX/' | cmp -s - "$master" || fail "master file after install: $(od -c "$master" | head -5)"
passthru='HKLM\Software\PassThruSupport.04.04\QuarlexSim'
[ "$(reg32 "$passthru" Name)" = QuarlexSim ] || fail "QuarlexSim's J2534 Name"
[ "$(reg32 "$passthru" Vendor)" = QUARLEX ] || fail "QuarlexSim's J2534 Vendor"
[ "$(reg32 "$passthru" FunctionLibrary)" = "$instdir_win\\QuarlexSim.dll" ] || fail "FunctionLibrary: $(reg32 "$passthru" FunctionLibrary)"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QUARLEX'
[ "$(reg32 "$uninstall_key" UninstallString)" = "\"$instdir_win\\Uninstall.exe\"" ] || fail "no Add/Remove Programs entry"
[ -n "$(reg32 "$uninstall_key" DisplayVersion)" ] || fail "no DisplayVersion"

echo "== the installed programs"
listing=$(cd "$work" && wine "$instdir/quarlex-monitor.exe" -x 2>&1 | tr -d '\r') || fail "quarlex-monitor.exe -x: $listing"
grep -q 'QUARLEX' <<<"$listing" && grep -q 'OTHERVENDOR' <<<"$listing" && grep -q 'QuarlexSim' <<<"$listing" ||
  fail "quarlex-monitor.exe -x lists: $listing"
# With the debug log on for this trace; the INI file is put back as it was
# placed (its time stamp too), so that the uninstaller still knows it.
cp -p "$windows/QUARLEX.INI" "$work/placed.ini"
sed -i 's/^DebugLevel=0/DebugLevel=1/' "$windows/QUARLEX.INI"
trace=$(cd "$work" && QUARLEX_SIM_VEHICLE=1 wine "$instdir/quarlex-monitor.exe" -d 10 -p J1939:Baud=250 -r EE00 -P EE00 -t 3 2>&1 |
        tr -d '\r') || fail "trace: $trace"
cp -p "$work/placed.ini" "$windows/QUARLEX.INI"
grep -q 'address claim: 00 NAME' <<<"$trace" || fail "the trace through the installed DLL shows: $trace"
grep -qi 'QUARLEX.DLL' <<<"$trace" || fail "the trace did not load QUARLEX.DLL: $trace"
compgen -G "$programdata/QUARLEX/DebugRP1210*.txt" >/dev/null || fail "no debug log in C:\ProgramData\QUARLEX"
# QuarlexSim has a device of its own: the KELT adapter (device 1) is not served by it.
kelt=$(cd "$work" && QUARLEX_SIM_VEHICLE=1 wine "$instdir/quarlex-monitor.exe" -d 1 -p J1939:Baud=250 -t 1 2>&1 | tr -d '\r') &&
  fail "device 1 (KELT) connected without a KELT library: $kelt"

(cd "$work" && wine "$instdir/quarlex-sim.exe" --vehicle --log bus.log --seconds 1 >"$work/sim.out" 2>&1) ||
  fail "quarlex-sim.exe: $(cat "$work/sim.out")"
grep -q ' can0 18EEFF00#' "$work/bus.log" 2>/dev/null || fail "quarlex-sim.exe recorded no address claim: $(cat "$work/sim.out")"

echo "== another vendor registers after QUARLEX; silent uninstall that waits"
sed -i 's/^APIImplementations=OTHERVENDOR,QUARLEX/&,LATERVENDOR/' "$master"
quiet=$(reg32 "$uninstall_key" QuietUninstallString)
[ "$quiet" = "\"$instdir_win\\Uninstall.exe\" /S _?=$instdir_win" ] || fail "QuietUninstallString: $quiet"
# As a deployment tool runs it: the command line from the registry, from a
# batch file (which waits for each program it starts).
printf '@%s\r\n' "$quiet" >"$work/uninstall.bat"
wine cmd /c "$(winepath -w "$work/uninstall.bat" 2>/dev/null)" >/dev/null 2>&1 || true
printf '%s' "$original" | sed 's/^APIImplementations=OTHERVENDOR/&,LATERVENDOR/' | cmp -s - "$master" ||
  fail "master file when the quiet uninstall string returned: $(od -c "$master" | head -8)"
[ ! -e "$instdir/QuarlexSim.dll" ] || fail "the quiet uninstall string returned before the uninstall was done"
wineserver -w
expect_no_temporary_uninstaller "quiet uninstall"
! key_exists "$passthru_root" || fail "the PassThruSupport.04.04 key the installer created is left"
# The users' debug logs stay, and their folder.
compgen -G "$programdata/QUARLEX/DebugRP1210*.txt" >/dev/null || fail "the uninstall removed the debug logs"
rm -rf "$programdata/QUARLEX"
[ ! -e "$sysdir/QUARLEX.DLL" ] && [ ! -e "$sysdir/quarlex.dll" ] || fail "QUARLEX.DLL is left"
[ ! -e "$windows/QUARLEX.INI" ] || fail "the INI file the installer placed is left"
[ ! -e "$instdir" ] || fail "left in $instdir_win: $(ls "$instdir")"
! key_exists "$passthru" || fail "QuarlexSim's J2534 registration is left"
! key_exists "$uninstall_key" || fail "the Add/Remove Programs entry is left"

echo "== second round: the machine's own INI file, without QuarlexSim"
printf '%s' "$original" >"$master"
printf '[VendorInformation]\r\nName=the machine own\r\n' >"$windows/QUARLEX.INI"
cp "$windows/QUARLEX.INI" "$work/own.ini"
run_silently "$installer" /S
cmp -s "$work/own.ini" "$windows/QUARLEX.INI" || fail "the install replaced the machine's QUARLEX.INI"
[ -f "$sysdir/QUARLEX.DLL" ] || [ -f "$sysdir/quarlex.dll" ] || fail "QUARLEX.DLL (second round)"
[ ! -e "$instdir/QuarlexSim.dll" ] || fail "QuarlexSim installed without /SIM"
! key_exists "$passthru" || fail "QuarlexSim registered without /SIM"
[ ! -e "$programdata/QUARLEX" ] || fail "a log folder made for a QUARLEX.INI the installer did not place"
run_silently "$instdir/Uninstall.exe" /S
printf '%s' "$original" | cmp -s - "$master" || fail "master file not back as it was: $(od -c "$master" | head -8)"
cmp -s "$work/own.ini" "$windows/QUARLEX.INI" || fail "the uninstall removed the machine's QUARLEX.INI"
[ ! -e "$instdir" ] || fail "left in $instdir_win (second round)"
expect_no_temporary_uninstaller "Uninstall.exe /S"

echo "== third round: no master file, another J2534 registration"
rm -f "$master" "$windows/QUARLEX.INI"
other='HKLM\Software\PassThruSupport.04.04\OtherAdapter'
wine reg add "$other" /v Name /t REG_SZ /d OTHER /reg:32 /f >/dev/null 2>&1
run_silently "$installer" /S /SIM
[ "$(cat "$master" 2>/dev/null)" = $'[RP1210Support]\r\nAPIImplementations=QUARLEX' ] || fail "the created master file: $(od -c "$master" | head -4)"
run_silently "$instdir/Uninstall.exe" /S
[ ! -e "$master" ] || fail "the master file the installer created is left: $(od -c "$master" | head -4)"
[ "$(reg32 "$other" Name)" = OTHER ] || fail "the other J2534 registration is gone"
! key_exists "$passthru" || fail "QuarlexSim's J2534 registration is left (third round)"
[ ! -e "$windows/QUARLEX.INI" ] && [ ! -e "$programdata/QUARLEX" ] && [ ! -e "$instdir" ] ||
  fail "left after the third round: $(ls -d "$windows/QUARLEX.INI" "$programdata/QUARLEX" "$instdir" 2>/dev/null)"
expect_no_temporary_uninstaller "third round"

if [ "$with_serial" = serial ]; then
  echo "== fourth round: QuarlexSerial on a port"
  serial_key='HKLM\Software\PassThruSupport.04.04\QuarlexSerial'
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  run_silently "$installer" /S /SIM "/SERIAL=127.0.0.1:$port"
  [ -f "$instdir/QuarlexSerial.dll" ] || fail "QuarlexSerial.dll is not installed"
  [ "$(reg32 "$serial_key" Name)" = QuarlexSerial ] && [ "$(reg32 "$serial_key" Vendor)" = QUARLEX ] ||
    fail "QuarlexSerial's J2534 identity: $(reg32 "$serial_key" Name) by $(reg32 "$serial_key" Vendor)"
  [ "$(reg32 "$serial_key" FunctionLibrary)" = "$instdir_win\QuarlexSerial.dll" ] ||
    fail "QuarlexSerial's FunctionLibrary: $(reg32 "$serial_key" FunctionLibrary)"
  [ "$(reg32 "$serial_key" Port)" = "127.0.0.1:$port" ] || fail "QuarlexSerial's Port: $(reg32 "$serial_key" Port)"
  (cd "$work" && exec wine "$instdir/quarlex-sim.exe" --vehicle --slcan "$port" --seconds 30 >"$work/bridge.out" 2>&1) &
  bridge=$!
  for _ in $(seq 100); do  # up to 10 s for the bridge to listen
    tr -d '\r' <"$work/bridge.out" | grep -q "SLCAN bridge of CAN1 on 127.0.0.1:$port" && break
    sleep 0.1
  done
  trace=$(cd "$work" && wine "$instdir/quarlex-monitor.exe" -d 11 -p J1939:Baud=250 -r EE00 -P EE00 -t 2 2>&1 | tr -d '\r') ||
    fail "trace through QuarlexSerial: $trace"
  grep -q 'address claim: 00 NAME' <<<"$trace" || fail "the trace through QuarlexSerial shows: $trace"
  kill "$bridge" 2>/dev/null || true
  wait "$bridge" 2>/dev/null || true
  wineserver -w
  run_silently "$instdir/Uninstall.exe" /S
  ! key_exists "$serial_key" || fail "QuarlexSerial's J2534 registration is left"
  [ "$(reg32 "$other" Name)" = OTHER ] || fail "the other J2534 registration is gone (fourth round)"
  [ ! -e "$instdir" ] || fail "left in $instdir_win (fourth round): $(ls "$instdir")"
  # A port that QuarlexSetup refuses fails the installation and registers nothing.
  too_long=$(printf 'C%.0s' {1..65})
  wine "$installer" /S "/SERIAL=$too_long" >/dev/null 2>&1 && fail "an installation with a refused port succeeded"
  wineserver -w
  ! key_exists "$serial_key" || fail "a refused port was registered"
  run_silently "$instdir/Uninstall.exe" /S
  expect_no_temporary_uninstaller "fourth round"
fi

if [ $failures -ne 0 ]; then
  echo "installer test: $failures failure(s)"
  exit 1
fi
echo "installer test: installed, used and uninstalled as expected"
