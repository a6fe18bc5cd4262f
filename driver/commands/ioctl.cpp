// The I/O controls of RP1210_Ioctl on the worker: configuration passed to
// the client's channel, and the ISO 9141 / KWP2000 initialisations.
#include <algorithm>
#include <cstring>

#include "driver/commands/commands.h"
#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/passthru/passthru_api.h"
#include "driver/passthru/passthru_status.h"
#include "driver/requests/worker_assert.h"
#include "quarlex_j2534.h"
#include "quarlex_rp1210.h"

namespace {

// Module storage of the fast initialisation (worker only, one call at a time).
PASSTHRU_MSG FastInitInput;
PASSTHRU_MSG FastInitOutput;

uint32_t ChannelOf(const ClientRecord& client) {
    return static_cast<uint32_t>(ConnectData[client.ConnectIndex].ChannelID);
}

uint8_t Sum8(const uint8_t* bytes, uint32_t count) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return sum;
}

int16_t PassConfig(const ClientRecord& client, int32_t id, const char* log, void* input) {
    DebugLog(1, "%s", log);
    const auto* list = static_cast<const SCONFIG_LIST*>(input);
    DebugLog(1, "   Number of Parameters: %d", list != nullptr ? static_cast<int>(list->NumOfParams) : 0);
    return IoctlStatus(PassThru.PassThruIoctl(ChannelOf(client), static_cast<uint32_t>(id), input, nullptr));
}

// ---- Five-baud initialisation ----

// An input that is not the one address byte is reported but still goes to
// the library, which decides what it makes of it (the driver reads none of
// its bytes then).
int16_t FiveBaudInit(const ClientRecord& client, SBYTE_ARRAY* in, SBYTE_ARRAY* out) {
    DebugLog(1, "   Ioctl FIVE_BAUD_INIT");
    if (in != nullptr && in->NumOfBytes == 1) {
        if (int16_t rc = CHECK_IOCTL_POINTER(in->BytePtr, "pInput BytePtr")) return rc;
        DebugLog(1, "   Init Address: 0x%x", in->BytePtr[0]);
    } else {
        (void)RETURN_ERROR(ERR_MESSAGE_TOO_LONG, "pInput message size error %ld",
                           in != nullptr ? static_cast<long>(in->NumOfBytes) : 0L);
    }
    const uint32_t capacity = out != nullptr && out->BytePtr != nullptr ? out->NumOfBytes : 0;
    const int32_t r = PassThru.PassThruIoctl(ChannelOf(client), FIVE_BAUD_INIT, in, out);
    const int16_t result = IoctlStatus(r);
    if (out == nullptr || r != STATUS_NOERROR) return result;
    // The key bytes are read only within the capacity the application gave.
    const uint32_t count = std::min(out->NumOfBytes, capacity);
    if (count >= 2)
        DebugLog(1, "   Output Size: %d, KeyByte1: 0x%x, KeyByte2: 0x%x", static_cast<int>(out->NumOfBytes),
                 out->BytePtr[0], out->BytePtr[1]);
    else if (count == 1)
        DebugLog(1, "   Output Size: %d, KeyByte1: 0x%x", static_cast<int>(out->NumOfBytes), out->BytePtr[0]);
    return result;
}

// ---- Fast initialisation ----

// Fills the module's input message from the application's array: 0, or the
// recorded refusal of a size that is not accepted.
int16_t FillFastInitInput(const ClientRecord& client, const SBYTE_ARRAY& in) {
    const uint32_t n = in.NumOfBytes;
    const uint32_t checksum = client.Settings.ISO9141ChecksumByDriver ? 1 : 0;
    if (n < 2 || n - 1 + checksum > PASSTHRU_MSG_DATA_SIZE)
        return RETURN_ERROR(ERR_MESSAGE_TOO_LONG, "pInput message size error %ld", static_cast<long>(n));
    if (int16_t rc = CHECK_IOCTL_POINTER(in.BytePtr, "pInput BytePtr")) return rc;
    DebugLog(1, "   Input Msg Size: %d, Number of Header bytes %d, Header[0]: 0x%x", static_cast<int>(n), in.BytePtr[0],
             in.BytePtr[1]);
    std::memset(&FastInitInput, 0, sizeof FastInitInput);
    FastInitInput.ProtocolID = client.ProtocolID;
    FastInitInput.DataSize = n - 1;
    std::memcpy(FastInitInput.Data, in.BytePtr + 1, n - 1);
    if (checksum) FastInitInput.Data[FastInitInput.DataSize++] = Sum8(FastInitInput.Data, n - 1);
    return 0;
}

// The number of header bytes of a KWP2000 response, from its format byte.
uint8_t HeaderCountOf(uint8_t format) {
    const uint8_t address = format & 0xC0;
    const uint8_t length = format & 0x3F;
    if (address == 0x40) return 1;
    if ((address & 0x80) != 0) return length != 0 ? 3 : 4;
    return length != 0 ? 1 : 2;
}

// Converts the response into the application's array, within its capacity.
void ConvertFastInitResponse(const ClientRecord& client, SBYTE_ARRAY* out) {
    // The response bytes, checksum included, never more than the data area holds.
    const uint32_t k = std::min(
        {FastInitOutput.ExtraDataIndex, FastInitOutput.DataSize, static_cast<uint32_t>(PASSTHRU_MSG_DATA_SIZE)});
    const uint32_t capacity = out->BytePtr != nullptr ? out->NumOfBytes : 0;
    uint32_t count = capacity >= k + 1 ? k + 1 : capacity;
    uint8_t* bytes = out->BytePtr;
    if (count >= 2) std::memcpy(bytes + 1, FastInitOutput.Data, count - 1);
    if (count >= 1) bytes[0] = 0;
    if (client.ProtocolKind == KIND_KWP2000 && count >= 2) bytes[0] = HeaderCountOf(bytes[1]);
    if (client.Settings.ISO9141ChecksumByDriver) {
        if (k >= 1 && Sum8(FastInitOutput.Data, k - 1) != FastInitOutput.Data[k - 1])
            DebugLog(1, "   ISO9141/14230 Init RX message Check Sum Error");
        if (count > 0) --count;
    }
    out->NumOfBytes = count;
    DebugLog(1, "   Output Msg Size: %d, Number of header bytes %d, Data[0]: 0x%x", static_cast<int>(count),
             capacity >= 1 ? bytes[0] : 0, capacity >= 2 ? bytes[1] : 0);
}

int16_t FastInit(const ClientRecord& client, SBYTE_ARRAY* in, SBYTE_ARRAY* out) {
    DebugLog(1, "   Ioctl FAST_INIT");
    if (in != nullptr) {
        if (int16_t refused = FillFastInitInput(client, *in)) return refused;
    }
    if (out != nullptr) std::memset(&FastInitOutput, 0, sizeof FastInitOutput);
    const int32_t r = PassThru.PassThruIoctl(ChannelOf(client), FAST_INIT, in != nullptr ? &FastInitInput : nullptr,
                                             out != nullptr ? &FastInitOutput : nullptr);
    const int16_t result = IoctlStatus(r);
    if (out != nullptr && r == STATUS_NOERROR) ConvertFastInitResponse(client, out);
    return result;
}

}  // namespace

int16_t HandleIoctl(IoctlRequest* req) {
    AssertOnWorker();
    if (int16_t invalid = CHECK_INVALIDCLIENTID(req->ClientID); invalid != 0) return invalid;
    const ClientRecord& client = ClientData[req->ClientID - kFirstClientId];
    switch (req->IoctlID) {
        case RP1210_IOCTL_GET_CONFIG: return PassConfig(client, GET_CONFIG, "   Ioctl GET_CONFIG", req->pInput);
        case RP1210_IOCTL_SET_CONFIG: return PassConfig(client, SET_CONFIG, "   Ioctl SET_CONFIG", req->pInput);
        case RP1210_IOCTL_FIVE_BAUD_INIT:
            return FiveBaudInit(client, static_cast<SBYTE_ARRAY*>(req->pInput),
                                static_cast<SBYTE_ARRAY*>(req->pOutput));
        case RP1210_IOCTL_FAST_INIT:
            return FastInit(client, static_cast<SBYTE_ARRAY*>(req->pInput), static_cast<SBYTE_ARRAY*>(req->pOutput));
        default: return RETURN_ERROR(ERR_IOCTL_INVALID_ID_VALUE, "Invalid Ioctl %ld", static_cast<long>(req->IoctlID));
    }
}
