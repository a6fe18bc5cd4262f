// The shared buffer for the library's description of its last failure.
#include "driver/passthru/passthru_errors.h"

#include <cstring>

#include "driver/passthru/passthru_api.h"

namespace {

// J2534 asks for 80 bytes; the rest is headroom for a library that writes more.
char ErrorText[256] = "";

}  // namespace

const char* PassThruErrorText() { return ErrorText; }

const char* ReadPassThruLastError() {
    ErrorText[0] = '\0';
    PassThru.PassThruGetLastError(ErrorText);
    ErrorText[kPassThruErrorTextLength] = '\0';
    return ErrorText;
}

void ClearPassThruErrorText() { ErrorText[0] = '\0'; }
