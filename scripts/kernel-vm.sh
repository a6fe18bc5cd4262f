#!/usr/bin/env bash
# Runs a command inside a small virtual machine with a real Linux kernel and
# vcan, for tests that need the kernel's CAN stack (SocketCAN, can-j1939,
# can-isotp, the broadcast manager). The machine is QEMU under software
# emulation with Debian's kernel and an initramfs built here from Debian
# packages (busybox-static, can-utils, iproute2) and the given programs.
# Pseudo-terminals (/dev/pts) are there for can-utils' slcanpty.
# The command's output comes back over the serial console; the script's exit
# status is the command's.
#
#   bash scripts/kernel-vm.sh [-f file]... [-c count] [-p cpus] -- command [args...]
#
# Every -f file (a program or a data file) is copied into the machine under
# /opt/, a dynamically linked program with the shared libraries it needs, any
# other file (a JSON registration, an INI file, a script) as it is; the command runs from /opt with
# vcan0 and vcan1 up. -c gives the machine `count` emulated CAN controllers
# (QEMU's kvaser_pci, SJA1000 chips with Debian's sja1000 driver) on one
# emulated CAN bus: can0, can1, ... with real bit timing, down and without a
# bit rate at the start. QEMU's emulated bus completes every frame: even a
# lone controller's frames go out, so a bus without acknowledgement cannot be
# shown here. -p gives the machine `cpus` processors (default 2); with one,
# the emulated controllers hand every frame of a burst over: with two, a
# burst sent by one (a transport's data packets back to back) overruns the
# other's receive FIFO of 64 bytes, and frames are lost on the emulated bus.
# The shell is busybox's, which prefers its own applets:
# call iproute2 as /sbin/ip. Work files go to build/kernel-vm.
set -eEuo pipefail
# Every early end says why, also one no check below foresaw.
trap 'echo "kernel-vm: failed (exit status $?) at line $LINENO: $BASH_COMMAND" >&2' ERR
usage="usage: kernel-vm.sh [-f file]... [-c count] [-p cpus] -- command [args...]"
fail() {
  echo "kernel-vm: $*" >&2
  exit 1
}
cd "$(dirname "$0")/.."
root=$(pwd)
work="$root/build/kernel-vm"

files=()
controllers=0
cpus=2
while [ $# -gt 0 ]; do
  case "$1" in
    -f)
      [ $# -ge 2 ] || fail "-f needs a file ($usage)"
      [ -f "$2" ] || fail "-f $2: no such file"
      files+=("$2"); shift 2 ;;
    -c)
      [ $# -ge 2 ] || fail "-c needs a count ($usage)"
      [[ "$2" =~ ^[0-9]+$ ]] || fail "-c $2: the count of controllers is a number ($usage)"
      controllers="$2"; shift 2 ;;
    -p)
      [ $# -ge 2 ] || fail "-p needs a count ($usage)"
      [[ "$2" =~ ^[1-9][0-9]*$ ]] || fail "-p $2: the count of processors is a number from 1 ($usage)"
      cpus="$2"; shift 2 ;;
    --) shift; break ;;
    *) fail "unknown option $1 ($usage)" ;;
  esac
done
[ $# -gt 0 ] || fail "no command given ($usage)"

need=()
command -v qemu-system-x86_64 >/dev/null || need+=(qemu-system-x86)
command -v busybox >/dev/null || need+=(busybox-static)
command -v testj1939 >/dev/null || need+=(can-utils)
command -v cpio >/dev/null || need+=(cpio)
[ -x /usr/bin/ip ] || [ -x /sbin/ip ] || need+=(iproute2)
if [ ${#need[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "kernel-vm: missing packages: ${need[*]} (as root: apt-get install ${need[*]})" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null ||
    fail "could not install ${need[*]} (apt-get install ${need[*]})"
fi

# Debian's kernel, unpacked once.
mkdir -p "$work"
kernel_pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}') || true
if [ -z "$kernel_pkg" ]; then
  apt-get update -q >/dev/null || fail "apt-get update failed: Debian's kernel package cannot be looked up"
  kernel_pkg=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ {print $2; exit}') || true
fi
[ -n "$kernel_pkg" ] || fail "no Debian kernel package found (apt-cache depends linux-image-amd64 names none)"
kdir="$work/$kernel_pkg"
if [ ! -d "$kdir/boot" ]; then
  rm -rf "$kdir" "$work"/*.deb
  (cd "$work" && { apt-get download "$kernel_pkg" >/dev/null 2>&1 ||
                   { apt-get update -q >/dev/null && apt-get download "$kernel_pkg" >/dev/null; }; }) ||
    fail "could not download $kernel_pkg (apt-get download $kernel_pkg)"
  dpkg-deb -x "$work"/"$kernel_pkg"_*.deb "$kdir" || fail "could not unpack $kernel_pkg"
  rm -f "$work"/*.deb
fi
vmlinuz=$(ls "$kdir"/boot/vmlinuz-* 2>/dev/null) || fail "no kernel image in $kdir/boot"
moddir=$(ls -d "$kdir"/lib/modules/* 2>/dev/null)/kernel || fail "no kernel modules in $kdir/lib/modules"

# The initramfs: busybox, the CAN modules, can-utils, ip, and the files.
rootfs="$work/rootfs"
rm -rf "$rootfs"
mkdir -p "$rootfs"/{bin,sbin,proc,sys,dev,tmp,opt,modules,lib64,lib/x86_64-linux-gnu}
cp /usr/bin/busybox "$rootfs/bin/busybox"
for tool in sh mount mkdir cat echo sleep poweroff ls grep sed seq kill wc head tail true false; do
  ln -sf busybox "$rootfs/bin/$tool"
done
for m in net/can/can.ko net/can/can-raw.ko net/can/can-bcm.ko net/can/can-isotp.ko net/can/j1939/can-j1939.ko \
         drivers/net/can/dev/can-dev.ko drivers/net/can/vcan.ko \
         drivers/net/can/sja1000/sja1000.ko drivers/net/can/sja1000/kvaser_pci.ko; do
  cp "$moddir/$m" "$rootfs/modules/"
done

# The shared libraries a dynamically linked program needs, one a line; none
# for a static program or a file that is no program (ldd refuses both).
libs_of() {
  [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ] || return 0
  local listing
  listing=$(ldd "$1" 2>/dev/null) || return 0
  awk '/=> \// {print $3} /^\t\/lib/ {print $1}' <<<"$listing"
}

copy_with_libs() {  # file, destination directory
  cp "$1" "$2/"
  libs_of "$1" | while read -r lib; do
    [ -f "$rootfs$lib" ] && continue
    mkdir -p "$rootfs$(dirname "$lib")"
    cp -L "$lib" "$rootfs$lib"
  done
}
ip_tool=$(command -v ip)
copy_with_libs "$ip_tool" "$rootfs/sbin"
for tool in cansend candump cangen testj1939 isotpsend isotprecv isotpdump slcanpty; do
  path=$(command -v "$tool") || fail "$tool is missing (apt-get install can-utils)"
  copy_with_libs "$path" "$rootfs/bin"
done
for f in "${files[@]}"; do copy_with_libs "$f" "$rootfs/opt"; done

if [ $# -eq 1 ]; then printf '%s' "$1"; else printf '%q ' "$@"; fi > "$rootfs/command"
can_devices=()
if [ "$controllers" -gt 0 ]; then
  echo "$controllers" > "$rootfs/controllers"
  can_devices=(-object can-bus,id=canbus0)
  for _ in $(seq "$controllers"); do can_devices+=(-device kvaser_pci,canbus=canbus0); done
fi
cat > "$rootfs/init" <<'INIT'
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
mkdir -p /dev/pts
mount -t devpts -o ptmxmode=0666 devpts /dev/pts
for m in can can-raw can-bcm can-isotp can-j1939 can-dev vcan; do
  /bin/busybox insmod /modules/$m.ko || echo "kernel-vm: module $m did not load"
done
if [ -f /controllers ]; then
  for m in sja1000 kvaser_pci; do
    /bin/busybox insmod /modules/$m.ko || echo "kernel-vm: module $m did not load"
  done
fi
for i in vcan0 vcan1; do
  /sbin/ip link add dev $i type vcan && /sbin/ip link set $i up
done
/sbin/ip link set lo up
cd /opt
export HOME=/tmp PATH=/opt:/bin:/sbin LD_LIBRARY_PATH=/opt
echo "kernel-vm: running"
sh -c "$(cat /command)"
echo "kernel-vm: exit status $?"
/bin/busybox poweroff -f
INIT
chmod +x "$rootfs/init"
(cd "$rootfs" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/initrd.gz"

log="$work/console.log"
timeout 600 qemu-system-x86_64 -m 1024 -smp "$cpus" -nographic -no-reboot -accel tcg \
  -kernel "$vmlinuz" -initrd "$work/initrd.gz" "${can_devices[@]}" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init" </dev/null > "$log" 2>&1 || true
# What the machine printed from the start of the command on.
tr -d '\r' < "$log" | sed -n '/kernel-vm: running/,$p' | grep -v "kernel-vm: running\|^kernel-vm: exit status\|reboot: Power down" || true
status=$(sed -n 's/^kernel-vm: exit status \([0-9]*\).*/\1/p' "$log" | tr -d '\r' | tail -1)
if [ -z "$status" ]; then
  echo "kernel-vm: the machine ended without reporting the command's status (see $log)" >&2
  exit 1
fi
exit "$status"
