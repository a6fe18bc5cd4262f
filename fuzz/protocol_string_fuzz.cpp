// Protocol strings of RP1210_ClientConnect: any text either names a protocol
// kind with a usable J2534 protocol, or is refused with 136.
#include <cstdint>
#include <cstring>

#include "driver/connections/protocol_kinds.h"
#include "driver/connections/protocol_string.h"
#include "fuzz/fuzz_support.h"
#include "quarlex_rp1210.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char text[1024];
    size_t n = size < sizeof text - 1 ? size : sizeof text - 1;
    std::memcpy(text, data, n);
    text[n] = '\0';
    ProtocolSettings out{};
    int16_t rc = ReadProtocolText(text, &out);
    fuzz::Check(rc == 0 || rc == ERR_INVALID_PROTOCOL, "protocol text result is 0 or 136");
    if (rc == 0) {
        fuzz::Check(FamilyOf(out.Kind) != KindFamily::None, "an accepted text names a known kind");
        fuzz::Check(out.ProtocolID != 0, "an accepted text has a J2534 protocol");
    }
    return 0;
}
