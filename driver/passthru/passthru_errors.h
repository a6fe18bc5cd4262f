// The library's own description of its last failure, read on demand into one
// shared buffer (worker thread only).
#pragma once

#include <cstddef>

// Longest text kept, NUL excluded. J2534 libraries write at most 80 bytes;
// the buffer has headroom for one that writes more.
constexpr size_t kPassThruErrorTextLength = 79;

// The shared text; empty until the first read.
const char* PassThruErrorText();
// Calls PassThruGetLastError into the shared text (cut to 79 characters) and
// returns it.
const char* ReadPassThruLastError();
// Empties the shared text.
void ClearPassThruErrorText();
