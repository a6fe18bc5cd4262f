// The adapter that a connect's protocol string names, for PassThruOpen.
#pragma once

#include <cstddef>

constexpr size_t kAdapterNameSize = 80;

// The adapter named by "TCPIPaddress=", "Name=" or "SerialNumber=" in the
// protocol string (case-sensitive, first form present decides), written into
// out (kAdapterNameSize bytes). Returns out, or nullptr when the string names
// no adapter (then the default adapter is opened).
const char* SelectAdapterName(const char* protocol, char* out);
