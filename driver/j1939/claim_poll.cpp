// The poll of a blocking Protect J1939 Address: the caller keeps polling
// until the claim of its address is decided or its BlockTimeout has passed.
#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/j1939/j1939.h"
#include "platform/platform.h"

namespace {

const AddressSlot* FindMemberSlot(int clientIndex, uint8_t address) {
    for (const AddressSlot& slot : ConnectData[ClientData[clientIndex].ConnectIndex].AddressSlots) {
        if (slot.Address != kFreeAddress && slot.Address == address && slot.Members[clientIndex]) return &slot;
    }
    return nullptr;
}

bool BlockTimedOut(const CommandRequest& req, const ClientRecord& client) {
    const uint32_t waited = plat::TickCount() - req.BlockStart;  // unsigned: the tick count wraps
    return client.Settings.BlockTimeout >= 0 && waited > static_cast<uint32_t>(client.Settings.BlockTimeout);
}

int16_t PollProtectCommand(CommandRequest* req) {
    if (int16_t rc = CHECK_INVALIDCLIENTID(req->ClientID)) return rc;
    const int j = req->ClientID - kFirstClientId;
    const ClientRecord& client = ClientData[j];
    if (client.DeviceIndex == -1) return ERR_CLIENT_DISCONNECTED;
    if (req->CommandNumber != RP1210_Protect_J1939_Address) return 0;
    // All the client's addresses were released while it waited.
    if (client.J1939.ProtectedAddress == kFreeAddress) return ERR_ADDRESS_LOST;
    if (!IsJ1939Kind(client.ProtocolKind) || client.ConnectIndex < 0 || client.ConnectIndex >= kMaxConnections) {
        return RETURN_ERROR(ERR_INVALID_CLIENT_ID, "Client NOT J1939");
    }
    const AddressSlot* slot = FindMemberSlot(j, client.J1939.ProtectedAddress);
    if (slot == nullptr) return ERR_ADDRESS_CLAIM_FAILED;  // lost while claiming: the slot was freed
    if (slot->Claim.State == ClaimState::HaveAddress) return 0;
    if (slot->Claim.State != ClaimState::Claiming) return ERR_ADDRESS_CLAIM_FAILED;
    if (!BlockTimedOut(*req, client)) return BLOCK_PENDING;
    DebugLog(1, "   Command timed out");
    return ERR_ADDRESS_CLAIM_FAILED;
}

}  // namespace

int16_t HandleCommandPoll(CommandRequest* req) { return PollProtectCommand(req); }
