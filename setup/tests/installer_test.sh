#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix: a silent install with
# QuarlexSim, the files, registry values and master file checked, the installed
# quarlex-monitor.exe listing the implementations and tracing QuarlexSim's
# virtual vehicle through the installed QUARLEX.DLL, quarlex-sim.exe recording
# the vehicle, a silent uninstall, and
# the master file back as it was, with another vendor's implementation listed
# before QUARLEX and one registered after it. A second round keeps a driver
# INI file the machine already had.
#
#   installer_test.sh <QuarlexSetup-<version>.exe>
set -euo pipefail
installer=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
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
original=$'; RP1210 master file of this machine\r\n[RP1210Support]\r\nAPIImplementations=OTHERVENDOR\r\n\r\n[Notes]\r\nKept=yes\r\n'

reg32() {  # value of a registry key as the 32-bit installer and driver see it
  wine reg query "$1" /v "$2" /reg:32 2>/dev/null | tr -d '\r' | awk -v v="$2" '$1 == v {$1 = ""; $2 = ""; sub(/^  */, ""); print}'
}
key_exists() { wine reg query "$1" /reg:32 >/dev/null 2>&1; }
run_silently() {  # a program and its arguments; waits until every Wine process is done
  wine "$@" >/dev/null 2>&1 || true
  wineserver -w
}

printf '%s' "$original" >"$master"

echo "== silent install with QuarlexSim"
run_silently "$installer" /S /SIM
[ -f "$sysdir/QUARLEX.DLL" ] || [ -f "$sysdir/quarlex.dll" ] || fail "QUARLEX.DLL is not in the 32-bit system directory"
[ -f "$windows/QUARLEX.INI" ] || fail "QUARLEX.INI is not in the Windows directory"
for f in QuarlexSetup.exe QuarlexUnregister.exe QuarlexSim.dll quarlex-monitor.exe quarlex-sim.exe Uninstall.exe; do
  [ -f "$instdir/$f" ] || fail "$instdir_win\\$f is not installed"
done
printf '%s' "$original" | sed 's/^APIImplementations=OTHERVENDOR/&,QUARLEX/' | cmp -s - "$master" || fail "master file after install: $(od -c "$master" | head -5)"
passthru='HKLM\Software\PassThruSupport.04.04\QuarlexSim'
[ "$(reg32 "$passthru" Name)" = KELT ] || fail "QuarlexSim's J2534 Name"
[ "$(reg32 "$passthru" Vendor)" = "Velmora Systems Inc." ] || fail "QuarlexSim's J2534 Vendor"
[ "$(reg32 "$passthru" FunctionLibrary)" = "$instdir_win\\QuarlexSim.dll" ] || fail "FunctionLibrary: $(reg32 "$passthru" FunctionLibrary)"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QUARLEX'
[ "$(reg32 "$uninstall_key" UninstallString)" = "\"$instdir_win\\Uninstall.exe\"" ] || fail "no Add/Remove Programs entry"
[ -n "$(reg32 "$uninstall_key" DisplayVersion)" ] || fail "no DisplayVersion"

echo "== the installed programs"
listing=$(cd "$work" && wine "$instdir/quarlex-monitor.exe" -x 2>&1 | tr -d '\r') || fail "quarlex-monitor.exe -x: $listing"
grep -q 'QUARLEX' <<<"$listing" && grep -q 'OTHERVENDOR' <<<"$listing" && grep -q 'KELT' <<<"$listing" ||
  fail "quarlex-monitor.exe -x lists: $listing"
trace=$(cd "$work" && QUARLEX_SIM_VEHICLE=1 wine "$instdir/quarlex-monitor.exe" -d 1 -p J1939:Baud=250 -r EE00 -P EE00 -t 3 2>&1 |
        tr -d '\r') || fail "trace: $trace"
grep -q 'address claim: 00 NAME' <<<"$trace" || fail "the trace through the installed DLL shows: $trace"
grep -qi 'QUARLEX.DLL' <<<"$trace" || fail "the trace did not load QUARLEX.DLL: $trace"

(cd "$work" && wine "$instdir/quarlex-sim.exe" --vehicle --log bus.log --seconds 1 >"$work/sim.out" 2>&1) ||
  fail "quarlex-sim.exe: $(cat "$work/sim.out")"
grep -q ' can0 18EEFF00#' "$work/bus.log" 2>/dev/null || fail "quarlex-sim.exe recorded no address claim: $(cat "$work/sim.out")"

echo "== another vendor registers after QUARLEX; silent uninstall"
sed -i 's/^APIImplementations=OTHERVENDOR,QUARLEX/&,LATERVENDOR/' "$master"
run_silently "$instdir/Uninstall.exe" /S
printf '%s' "$original" | sed 's/^APIImplementations=OTHERVENDOR/&,LATERVENDOR/' | cmp -s - "$master" || fail "master file after uninstall: $(od -c "$master" | head -8)"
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
run_silently "$instdir/Uninstall.exe" /S
printf '%s' "$original" | cmp -s - "$master" || fail "master file not back as it was: $(od -c "$master" | head -8)"
cmp -s "$work/own.ini" "$windows/QUARLEX.INI" || fail "the uninstall removed the machine's QUARLEX.INI"
[ ! -e "$instdir" ] || fail "left in $instdir_win (second round)"

if [ $failures -ne 0 ]; then
  echo "installer test: $failures failure(s)"
  exit 1
fi
echo "installer test: installed, used and uninstalled as expected"
