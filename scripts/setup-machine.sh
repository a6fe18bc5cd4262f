#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 (when run as root
# and something is missing): compilers, CMake, Ninja, GoogleTest, Google
# Benchmark, the mingw-w64 cross compilers and Wine, NSIS, the package tools.
#   bash scripts/setup-machine.sh        everything
#   bash scripts/setup-machine.sh demo   only what the demo builds with
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
if [ "${1:-}" != demo ]; then
[ -d /usr/src/googletest ] || need+=(googletest)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686-posix)
command -v wine >/dev/null || need+=(wine)
dpkg -s wine32:i386 >/dev/null 2>&1 || need+=(wine32:i386)
command -v python3 >/dev/null || need+=(python3)
# The kernel tests' virtual machine (scripts/kernel-vm.sh).
command -v qemu-system-x86_64 >/dev/null || need+=(qemu-system-x86)
command -v busybox >/dev/null || need+=(busybox-static)
command -v testj1939 >/dev/null || need+=(can-utils)
command -v cpio >/dev/null || need+=(cpio)
[ -x /usr/bin/ip ] || [ -x /sbin/ip ] || need+=(iproute2)
# The one formatting of the sources (scripts/check-format.sh).
command -v clang-format >/dev/null || need+=(clang-format)
# The fuzz targets: clang with libFuzzer and the sanitizer run-times.
command -v clang++ >/dev/null || need+=(clang)
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null || need+=(libclang-rt-14-dev)
# The Debian package (CPack: dpkg-shlibdeps, file) and the Windows installer.
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v file >/dev/null || need+=(file)
command -v makensis >/dev/null || need+=(nsis)
# The package test checks the package with lintian and its logrotate rule.
command -v lintian >/dev/null || need+=(lintian)
command -v logrotate >/dev/null || need+=(logrotate)
# quarlex-sim's test: python-can's slcan interface over TCP (pyserial).
[ -f /usr/lib/python3/dist-packages/can/__init__.py ] || need+=(python3-can)
[ -f /usr/lib/python3/dist-packages/serial/__init__.py ] || need+=(python3-serial)
fi

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${need[*]}. Install them (as root: apt-get install ${need[*]})." >&2
  exit 1
fi
echo "Installing: ${need[*]}"
if printf '%s\n' "${need[@]}" | grep -q ':i386'; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${need[@]}"
