// QuarlexSerial's J2534 registration as QuarlexSetup writes it: its identity,
// the registry key and values, and which ports it accepts. Pure: the registry
// work is in serial_registry.cpp.
#pragma once

#include <string_view>

namespace setup {

// Under HKEY_LOCAL_MACHINE; a 32-bit program on 64-bit Windows is redirected to
// the WOW6432Node view, the one the 32-bit driver reads.
constexpr char kSerialKey[] = "Software\\PassThruSupport.04.04\\QuarlexSerial";
// The J2534 identity of device 11 of the example QUARLEX.INI.
constexpr char kSerialName[] = "QuarlexSerial";
constexpr char kSerialVendor[] = "QUARLEX";
// The library, expected beside QuarlexSetup.exe.
constexpr char kSerialLibrary[] = "QuarlexSerial.dll";
// The value QuarlexSerial reads its port from when opened without a name.
constexpr char kSerialPortValue[] = "Port";

// A port as QuarlexSerial's PassThruOpen takes it (COM5, \\.\COM12,
// host:port): 1 to 64 printable ASCII characters, no blanks, no quotes.
// Anything else is refused before it reaches the registry.
bool IsAcceptableSerialPort(std::string_view port);

}  // namespace setup
