// Protect and Release J1939 Address: the checks and log lines of the
// commands; the address claim itself belongs to the J1939 services.
#include "driver/commands/commands_priv.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/j1939/j1939.h"
#include "driver/requests/api_request.h"
#include "quarlex_rp1210.h"

namespace {

// Protect J1939 Address buffer: address, NAME, mode.
constexpr int kProtectBufferSize = 10;
constexpr int kNameOffset = 1;
constexpr int kModeOffset = 9;
constexpr uint8_t kModeBlockTillClaim = 0;
constexpr uint8_t kModePostAfterClaim = 1;

void LogProtectRequest(const CommandContext& c) {
    const uint8_t* n = c.Buffer + kNameOffset;
    DebugLog(1, "   Source Address 0x%02x", c.Byte(0));
    DebugLog(1, "   J1939 Name 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x", n[0], n[1], n[2], n[3],
             n[4], n[5], n[6], n[7]);
    const uint8_t mode = c.Byte(kModeOffset);
    DebugLog(1, "%s",
             mode == kModePostAfterClaim   ? "   Post Message after Claim"
             : mode == kModeBlockTillClaim ? "   Block till Claim"
                                           : "   return right away");
}

int16_t RequestClaim(const CommandContext& c, uint8_t address, const uint8_t* name, uint8_t mode) {
    J1939ClientState& j1939 = c.Client().J1939;
    if (mode == kModePostAfterClaim) j1939.PostAfterClaim = 1;
    j1939.AddressRequested = 1;
    const int16_t r = ProtectAddress(c.ClientIndex, address, name);
    DebugLog(1, "   Requesting Claim returned: %d", r);
    if (r != 0) return r;
    j1939.ProtectedAddress = address;
    return mode == kModeBlockTillClaim ? BLOCK_PENDING : 0;
}

}  // namespace

int16_t ProtectJ1939Address(const CommandContext& c) {
    if (c.Size != kProtectBufferSize) return RETURN_ERROR(ERR_INVALID_COMMAND, "nBufferSize != 10");
    LogProtectRequest(c);
    ClientRecord& client = c.Client();
    client.J1939.PostAfterClaim = 0;
    if (!IsJ1939Kind(client.ProtocolKind)) return RETURN_ERROR(ERR_INVALID_CLIENT_ID, "Client NOT J1939");
    const uint8_t address = c.Byte(0);
    if (address == J1939_NULL_ADDRESS)
        return RETURN_ERROR(ERR_INVALID_COMMAND, "Source Address can not equal 254 (NULL address)");
    const uint8_t* name = c.Buffer + kNameOffset;
    if (RefreshMemberName(c.ClientIndex, address, name)) {
        DebugLog(2, "   User did not change address or Name, so just return OK");
        // A re-protect keeps the mode it asks for: its claim notifications
        // still reach the window.
        if (c.Byte(kModeOffset) == kModePostAfterClaim) client.J1939.PostAfterClaim = 1;
        client.J1939.ProtectedAddress = address;
        return 0;
    }
    if (address == J1939_GLOBAL_ADDRESS) {
        DebugLog(1, "   Request Global Address, thus all address released");
        ReleaseAddress(c.ClientIndex, kFreeAddress);
        client.J1939.ProtectedAddress = kFreeAddress;
        return 0;
    }
    return RequestClaim(c, address, name, c.Byte(kModeOffset));
}

int16_t ReleaseJ1939Address(const CommandContext& c) {
    if (c.Size != 1) return RETURN_ERROR(ERR_INVALID_COMMAND, "nBufferSize != 1");
    if (!IsJ1939Kind(c.Client().ProtocolKind)) return RETURN_ERROR(ERR_INVALID_CLIENT_ID, "Client NOT J1939");
    return ReleaseAddress(c.ClientIndex, c.Byte(0));
}
