// The port QuarlexSerial is registered with, for PassThruOpen(NULL).
// serial_registration_posix.cpp and serial_registration_win32.cpp read it.
#pragma once

#include <string>

namespace qsim {

// The J2534 identity of the library.
constexpr char kSerialLibraryName[] = "QuarlexSerial";
constexpr char kSerialLibraryVendor[] = "QUARLEX";

struct SerialRegistration {
    bool found = false;  // a registration of this library was found
    std::string port;    // "" when it names none
    bool listenOnly = false;
};

// The registration of this library: the one whose library file is this
// library, else the first whose name and vendor are QuarlexSerial and
// QUARLEX, in the order J2534 registrations are searched. Linux: the JSON
// file's string members "PORT" and "LISTEN_ONLY"; Windows: the values "Port"
// and "ListenOnly" of its key under HKLM\Software\PassThruSupport.04.04.
// Listen-only is on for "1", "true" or "yes".
SerialRegistration ReadSerialRegistration();

// Whether a registration's listen-only text turns it on.
bool ListenOnlyText(const std::string& text);

}  // namespace qsim
