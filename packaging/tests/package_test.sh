#!/usr/bin/env bash
# The Debian package as a user meets it: built by CPack from a built tree,
# installed with dpkg into a throw-away root (never the machine's own), used
# from the installed files only (quarlex-monitor -x, a J1939 trace on
# QuarlexSim's virtual vehicle, quarlex-sim recording the bus), upgraded over a
# changed configuration file, removed (the logs kept, without a word from
# dpkg) and purged (the logs gone), and nothing of it left; lintian finds
# nothing to say; the logrotate rule deletes old debug logs and keeps new ones;
# and cmake --install of the same tree under another prefix.
#
#   package_test.sh <build tree>
set -euo pipefail
tree=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quarlex-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
root="$work/root"
multiarch=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_file() { [ -e "$root$1" ] || fail "$1 is not installed"; }
expect_gone() { [ ! -e "$root$1" ] || fail "$1 is left after $2"; }

dpkg_root() {  # dpkg in the throw-away root; its dependencies live on the real system
  local force=(--force-depends --force-script-chrootless)
  [ "$(id -u)" -eq 0 ] || force+=(--force-not-root)
  dpkg --root="$root" "${force[@]}" "$@"
}

echo "== building the package"
cpack --config "$tree/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$tree/CPackConfig.cmake")
deb="$work/out/quarlex_${version}_amd64.deb"
ddeb="$work/out/quarlex-dbgsym_${version}_amd64.ddeb"
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: no $(basename "$deb")"; exit 1; }
[ -f "$ddeb" ] || fail "no debug symbols package $(basename "$ddeb")"
[ "$(dpkg-deb -f "$deb" Package)" = quarlex ] || fail "package name"

for tool in lintian logrotate; do
  command -v $tool >/dev/null || { echo "FAIL: $tool is missing (bash scripts/setup-machine.sh installs it)"; exit 1; }
done

echo "== lintian"
# Errors and warnings fail; the overrides the package carries say why each one is
# overridden.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"

echo "== contents"
dpkg-deb -c "$deb" >"$work/contents"
conffiles=$(dpkg-deb -I "$deb" conffiles 2>/dev/null || true)
[ "$conffiles" = $'/etc/quarlex/QUARLEX.INI\n/etc/quarlex/RP121032.INI\n/etc/logrotate.d/quarlex' ] ||
  fail "conffiles: $conffiles"
grep -q ' \./var/' "$work/contents" && fail "the package ships /var (the log directory is postinst's)"
dpkg-deb -x "$deb" "$work/unpacked"
[ ! -f "$ddeb" ] || dpkg-deb -x "$ddeb" "$work/dbgsym"
# QuarlexSerial is in the package when the tree builds it.
serial=no
grep -q '/libQuarlexSerial\.so$' "$work/contents" && serial=yes
libraries=(libQUARLEX.so libQuarlexSim.so libQuarlexCan.so)
[ $serial = no ] || libraries+=(libQuarlexSerial.so)
for lib in "${libraries[@]}"; do
  file="$work/unpacked/usr/$multiarch/$lib"
  [ -f "$file" ] || { fail "no /usr/$multiarch/$lib"; continue; }
  [[ $(readelf -S "$file") != *.debug_info* ]] || fail "$lib is not stripped"
  id=$(readelf -n "$file" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
  debug="$work/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  [ -n "$id" ] && [[ $(readelf -S "$debug" 2>/dev/null) == *.debug_info* ]] || fail "$lib has no debug symbols apart"
done

echo "== cmake --install under another prefix, twice, over a changed INI file"
manual="$work/manual"
DESTDIR="$manual" cmake --install "$tree" --prefix /usr/local >/dev/null
grep -q '"FUNCTION_LIB": "/usr/local/'"$multiarch"'/libQuarlexSim.so"' "$manual/usr/share/passthru/quarlexsim.json" ||
  fail "cmake --install: QuarlexSim's registration does not name the prefix's library"
[ -x "$manual/usr/local/bin/quarlex-sim" ] && [ -f "$manual/usr/local/$multiarch/libQUARLEX.so" ] ||
  fail "cmake --install: tools or libraries missing under the prefix"
[ -f "$manual/usr/local/share/doc/quarlex/copyright" ] && [ -f "$manual/etc/logrotate.d/quarlex" ] ||
  fail "cmake --install: no copyright file under the prefix or no logrotate rule"
[ ! -e "$manual/usr/local/share/lintian" ] || fail "cmake --install: the package's lintian overrides installed"
echo "; changed by the user" >>"$manual/etc/quarlex/QUARLEX.INI"
DESTDIR="$manual" cmake --install "$tree" --prefix /usr/local >/dev/null
grep -q '^; changed by the user' "$manual/etc/quarlex/QUARLEX.INI" || fail "cmake --install replaced a changed QUARLEX.INI"

echo "== installing into $root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkg_root -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
for f in /usr/bin/quarlex-monitor /usr/bin/quarlex-sim /usr/$multiarch/libQUARLEX.so \
         /usr/$multiarch/libQuarlexSim.so /usr/$multiarch/libQuarlexCan.so /usr/share/man/man1/quarlex-monitor.1.gz \
         /usr/share/man/man1/quarlex-sim.1.gz /etc/quarlex/QUARLEX.INI /etc/quarlex/RP121032.INI \
         /usr/share/passthru/quarlexsim.json /usr/share/passthru/quarlexcan.json; do
  expect_file "$f"
done
[ -d "$root/var/log/quarlex" ] && [ "$(stat -c %a "$root/var/log/quarlex")" = 1777 ] || fail "log directory"
for f in /usr/share/doc/quarlex/copyright /usr/share/doc/quarlex/changelog.gz /etc/logrotate.d/quarlex; do
  expect_file "$f"
done
zcat "$root/usr/share/doc/quarlex/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
  fail "the changelog's latest entry is not version $version"

grep -q '^DebugFile=/var/log/quarlex/DebugRP1210.txt' "$root/etc/quarlex/QUARLEX.INI" || fail "DebugFile"
grep -q '"FUNCTION_LIB": "/usr/'"$multiarch"'/libQuarlexSim.so"' "$root/usr/share/passthru/quarlexsim.json" ||
  fail "QuarlexSim's registration names another library"
for page in quarlex-monitor quarlex-sim; do
  grep -q '^\.SH EXAMPLES' <<<"$(zcat "$root/usr/share/man/man1/$page.1.gz")" || fail "$page's man page"
done

if [ $serial = yes ]; then
  # Its own identity, and the port left for the user to set.
  python3 - "$root/usr/share/passthru/quarlexserial.json" "/usr/$multiarch/libQuarlexSerial.so" <<'PY' ||
import json, sys
r = json.load(open(sys.argv[1]))
want = {"NAME": "QuarlexSerial", "VENDOR": "QUARLEX", "FUNCTION_LIB": sys.argv[2], "PORT": ""}
bad = {k: r.get(k) for k in want if r.get(k) != want[k]}
sys.exit("quarlexserial.json: %s" % bad if bad else 0)
PY
    fail "QuarlexSerial's registration"
else
  expect_gone /usr/share/passthru/quarlexserial.json "a build without QuarlexSerial"
fi

echo "== the logrotate rule: a debug log not written for 14 days goes, a new one stays"
logs="$work/logs"
mkdir -m 1777 "$logs"
echo "old" >"$logs/DebugRP1210_old.txt"
touch -d '15 days ago' "$logs/DebugRP1210_old.txt"
echo "new" >"$logs/DebugRP1210_new.txt"
sed "s|/var/log/quarlex/|$logs/|" "$root/etc/logrotate.d/quarlex" >"$work/logrotate.conf"
# A state file from long ago: logrotate only records files the first time it
# sees them.
printf 'logrotate state -- version 2\n"%s" 2000-1-1-0:0:0\n"%s" 2000-1-1-0:0:0\n' \
  "$logs/DebugRP1210_old.txt" "$logs/DebugRP1210_new.txt" >"$work/logrotate.state"
logrotate -s "$work/logrotate.state" "$work/logrotate.conf" >"$work/logrotate.log" 2>&1 ||
  fail "logrotate: $(cat "$work/logrotate.log")"
[ ! -e "$logs/DebugRP1210_old.txt" ] && [ -z "$(find "$logs" -name 'DebugRP1210_old*')" ] ||
  fail "logrotate kept the old log: $(ls "$logs")"
[ "$(cat "$logs/DebugRP1210_new.txt" 2>/dev/null)" = new ] || fail "logrotate did not keep the new log: $(ls "$logs")"

echo "== running the installed files"
# The installed registration, with its library path inside the throw-away root,
# in a private HOME; the installed /etc/quarlex as the Windows directory; the
# libraries found by name, as on an installed machine, in the root's directory.
mkdir -p "$work/home/.passthru"
sed "s|\"/usr/|\"$root/usr/|" "$root/usr/share/passthru/quarlexsim.json" >"$work/home/.passthru/quarlexsim.json"
run() { env HOME="$work/home" windir="$root/etc/quarlex" LD_LIBRARY_PATH="$root/usr/$multiarch" "$@"; }
listing=$(run "$root/usr/bin/quarlex-monitor" -x 2>&1) || fail "quarlex-monitor -x: $listing"
grep -q 'QUARLEX' <<<"$listing" && grep -q 'QuarlexSim' <<<"$listing" || fail "quarlex-monitor -x lists: $listing"
trace=$(run env QUARLEX_SIM_VEHICLE=1 "$root/usr/bin/quarlex-monitor" -d 10 -p J1939:Baud=250 -r EE00 -P EE00 -t 2 2>&1) ||
  fail "trace: $trace"
grep -q "libQUARLEX.so" <<<"$trace" && grep -q "address claim: 00 NAME" <<<"$trace" || fail "trace shows: $trace"
# The simulator has a device of its own: no vendor's adapter is served by it.
kelt=$(run env QUARLEX_SIM_VEHICLE=1 "$root/usr/bin/quarlex-monitor" -d 1 -p J1939:Baud=250 -t 1 2>&1) &&
  fail "device 1 (KELT) connected without a KELT library: $kelt"
sim=$(run "$root/usr/bin/quarlex-sim" --vehicle --log "$work/bus.log" --seconds 1 2>&1) || fail "quarlex-sim: $sim"
grep -q ' can0 18EEFF00#' "$work/bus.log" 2>/dev/null || fail "quarlex-sim recorded no address claim: $sim"

if [ $serial = yes ]; then
  echo "== QuarlexSerial set up as the docs say, on quarlex-sim's SLCAN bridge over TCP"
  # The installed registration copied with the adapter's port: here the
  # simulated vehicle's SLCAN bridge on a free loopback port.
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  sed "s|\"/usr/|\"$root/usr/|; s|\"PORT\": \"\"|\"PORT\": \"127.0.0.1:$port\"|" \
    "$root/usr/share/passthru/quarlexserial.json" >"$work/home/.passthru/quarlexserial.json"
  # env execs the program: $! is quarlex-sim's own id.
  env HOME="$work/home" LD_LIBRARY_PATH="$root/usr/$multiarch" "$root/usr/bin/quarlex-sim" --vehicle \
    --slcan "$port" --seconds 30 >"$work/bridge.out" 2>&1 &
  bridge=$!
  for _ in $(seq 100); do  # up to 10 s for the bridge to listen
    grep -q "SLCAN bridge of CAN1 on 127.0.0.1:$port" "$work/bridge.out" && break
    sleep 0.1
  done
  trace=$(run "$root/usr/bin/quarlex-monitor" -d 11 -p J1939:Baud=250 -r EE00 -P EE00 -t 2 2>&1) ||
    fail "trace through QuarlexSerial: $trace"
  grep -q "address claim: 00 NAME" <<<"$trace" || fail "trace through QuarlexSerial shows: $trace ($(cat "$work/bridge.out"))"
  kill "$bridge" 2>/dev/null || true
  wait "$bridge" 2>/dev/null || true
fi

echo "== upgrade over a changed configuration file, then remove"
echo "; changed by the user" >>"$root/etc/quarlex/QUARLEX.INI"
dpkg_root -i "$deb" >"$work/dpkg.log" 2>&1 </dev/null || { cat "$work/dpkg.log"; exit 1; }
grep -q '^; changed by the user' "$root/etc/quarlex/QUARLEX.INI" || fail "the upgrade replaced the changed QUARLEX.INI"
echo "a log line" >"$root/var/log/quarlex/DebugRP1210_user.txt"
dpkg_root -r quarlex >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
! grep -qi 'warning' "$work/dpkg.log" || fail "dpkg warns on removal: $(cat "$work/dpkg.log")"
while read -r _ _ _ _ _ path; do
  path=${path#.}
  case "$path" in
    /etc/quarlex/*.INI | /etc/logrotate.d/quarlex) expect_file "$path" ;;  # conffiles stay until purge
    */) ;;
    *) expect_gone "$path" removal ;;
  esac
done < <(dpkg-deb -c "$deb")
grep -q '^; changed by the user' "$root/etc/quarlex/QUARLEX.INI" || fail "removal lost the changed QUARLEX.INI"
expect_file /var/log/quarlex/DebugRP1210_user.txt

dpkg_root -P quarlex >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; exit 1; }
! grep -qi 'warning' "$work/dpkg.log" || fail "dpkg warns on purge: $(cat "$work/dpkg.log")"
expect_gone /etc/quarlex purge
expect_gone /etc/logrotate.d/quarlex purge
expect_gone /var/log/quarlex purge
# /var/log was made for the log directory in this empty root.
rmdir "$root/var/log" 2>/dev/null || true
left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg*')
[ -z "$left" ] || fail "left after purge: $left"
dpkg_root -s quarlex >/dev/null 2>&1 && fail "dpkg still knows the package"

if [ $failures -ne 0 ]; then
  echo "package test: $failures failure(s)"
  exit 1
fi
echo "package test: built, installed, used, upgraded, removed and purged as expected"
