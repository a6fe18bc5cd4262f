// The claim state machine of one address slot: one handler per state, each
// answering the events that can reach that state.
#include <cstring>

#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/j1939/claim_frames.h"
#include "driver/j1939/j1939.h"
#include "driver/j1939/j1939_priv.h"
#include "driver/passthru/passthru_api.h"
#include "driver/traffic/traffic.h"

namespace {

// J1939 waits this long after its Address Claimed for a contending claim.
constexpr int32_t kClaimContentionMs = 250;

int16_t SendAddressClaimed(int connectIndex, const AddressSlot& slot) {
    PASSTHRU_MSG msg{};
    BuildAddressClaimed(msg, slot.ProtocolId, slot.OwnerClient, slot.Address, slot.Name);
    const int32_t status = WriteJ1939Frame(connectIndex, msg);
    if (status == STATUS_NOERROR) return 0;
    DebugLog(2, "Sending Address Claim failed %ld", static_cast<long>(status));
    return ERR_COULD_NOT_TX_ADDRESS_CLAIMED;
}

int16_t SendCannotClaim(int connectIndex, const AddressSlot& slot) {
    PASSTHRU_MSG msg{};
    BuildCannotClaim(msg, slot.ProtocolId, slot.OwnerClient, slot.Name);
    const int32_t status = WriteJ1939Frame(connectIndex, msg);
    if (status == STATUS_NOERROR) return 0;
    DebugLog(2, "Sending Can Not Claim Address failed %ld", static_cast<long>(status));
    return ERR_COULD_NOT_TX_ADDRESS_CLAIMED;
}

bool IsClientOf(int clientIndex, int connectIndex) {
    const ClientRecord& client = ClientData[clientIndex];
    return client.DeviceIndex != -1 && client.ConnectIndex == connectIndex;
}

// Posts a claim result to every member that asked for claim messages. Runs
// before the slot is freed, while its members are still recorded.
void NotifyMembers(int connectIndex, const AddressSlot& slot, int16_t code, uint32_t value) {
    for (int j = 0; j < kMaxClients; ++j) {
        if (slot.Members[j] && IsClientOf(j, connectIndex) && ClientData[j].J1939.PostAfterClaim != 0) {
            NotifyClient(j, code, value);
        }
    }
}

uint16_t MemberBits(const AddressSlot& slot) {
    uint16_t bits = 0;
    for (int j = 0; j < kMaxClients; ++j) {
        if (slot.Members[j]) bits = static_cast<uint16_t>(bits | (1u << j));
    }
    return bits;
}

// The transfers are stopped before this (StopSlotTransfers); the claim
// state stays as the caller set it, NAME and protocol until the slot is
// used again.
void FreeSlot(AddressSlot& slot) {
    for (bool& member : slot.Members) member = false;
    slot.Address = kFreeAddress;
}

int16_t OnIdle(int connectIndex, AddressSlot& slot, ClaimEvent event) {
    if (event != ClaimEvent::ClaimRequest) return 0;
    const int16_t result = SendAddressClaimed(connectIndex, slot);
    if (result != 0) return result;
    slot.Claim.ClaimTimer = 0;
    slot.Claim.State = ClaimState::Claiming;
    return 0;
}

int16_t LoseWhileClaiming(int connectIndex, AddressSlot& slot) {
    slot.Claim.State = ClaimState::Idle;
    StopSlotTransfers(connectIndex, slot, SlotStop::Lost);
    NotifyMembers(connectIndex, slot, RP1210_Protect_J1939_Address, ERR_ADDRESS_CLAIM_FAILED);
    DebugLog(2, "   Lost Claim while in Claim state");
    SendCannotClaim(connectIndex, slot);
    FreeSlot(slot);
    return 0;
}

int16_t AdvanceClaimTimer(int connectIndex, AddressSlot& slot) {
    slot.Claim.ClaimTimer += kTickPeriodMs;
    if (slot.Claim.ClaimTimer < kClaimContentionMs) return 0;
    slot.Claim.State = ClaimState::HaveAddress;
    NotifyMembers(connectIndex, slot, RP1210_Protect_J1939_Address, 0);
    DebugLog(2, "   Address Claimed!");
    return 0;
}

// The last member gave the address up: its transfers end (their peers get
// Aborts while the address is still ours), then Cannot Claim gives it up.
int16_t GiveUpAddress(int connectIndex, AddressSlot& slot, const char* logLine) {
    slot.Claim.State = ClaimState::Idle;
    StopSlotTransfers(connectIndex, slot, SlotStop::Released);
    DebugLog(2, "%s", logLine);
    SendCannotClaim(connectIndex, slot);
    FreeSlot(slot);
    return 0;
}

int16_t OnClaiming(int connectIndex, AddressSlot& slot, ClaimEvent event) {
    switch (event) {
        case ClaimEvent::ContentionWon:
            DebugLog(2, "   Won Claim while in Claim state");
            return SendAddressClaimed(connectIndex, slot);
        case ClaimEvent::ContentionLost: return LoseWhileClaiming(connectIndex, slot);
        case ClaimEvent::ClaimTick: return AdvanceClaimTimer(connectIndex, slot);
        case ClaimEvent::ReleaseEvent:
            return GiveUpAddress(connectIndex, slot, "   Release Claim while in Claim state");
        default: return 0;  // no answer to requests while claiming
    }
}

int16_t LoseHeldAddress(int connectIndex, AddressSlot& slot) {
    slot.Claim.State = ClaimState::Lost;
    slot.Claim.LostMembers = MemberBits(slot);
    slot.Claim.ReplyPending = false;
    StopSlotTransfers(connectIndex, slot, SlotStop::Lost);
    NotifyMembers(connectIndex, slot, ERR_ADDRESS_LOST, slot.Address);
    DebugLog(2, "   Lost Claim while in have Address state");
    SendCannotClaim(connectIndex, slot);
    FreeSlot(slot);
    return 0;
}

int16_t OnHaveAddress(int connectIndex, AddressSlot& slot, ClaimEvent event) {
    switch (event) {
        case ClaimEvent::AddressRequest: return SendAddressClaimed(connectIndex, slot);
        case ClaimEvent::ContentionWon:
            DebugLog(2, "   Won Claim while in have Address state");
            return SendAddressClaimed(connectIndex, slot);
        case ClaimEvent::ContentionLost: return LoseHeldAddress(connectIndex, slot);
        case ClaimEvent::ReleaseEvent:
            return GiveUpAddress(connectIndex, slot, "   Release Claim while in have Address state");
        default: return 0;
    }
}

// A NAME that holds an address on another slot of the connection speaks for
// itself there; the lost slot no longer answers for it.
bool NameHeldElsewhere(int connectIndex, const AddressSlot& lost) {
    for (const AddressSlot& slot : ConnectData[connectIndex].AddressSlots) {
        if (&slot == &lost || slot.Address == kFreeAddress) continue;
        if (std::memcmp(slot.Name, lost.Name, kNameSize) == 0) return true;
    }
    return false;
}

// Cannot Claim answers a request after a pseudo-random delay of 0 to 153 ms,
// so that the answers of several nodes do not collide (J1939-81). The delay
// is counted by the tick, which visits a lost slot while its answer is
// pending although the slot is free.
constexpr uint32_t kCannotClaimMaxDelayMs = 153;

int32_t NextReplyDelayMs(const uint8_t name[kNameSize]) {
    static uint32_t state = 0x2545F491u;
    for (int i = 0; i < kNameSize; ++i) state = (state ^ name[i]) * 0x01000193u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<int32_t>(state % (kCannotClaimMaxDelayMs + 1));
}

int16_t AnswerWhileLost(int connectIndex, AddressSlot& slot) {
    if (slot.Claim.LostMembers == 0 || NameHeldElsewhere(connectIndex, slot)) {
        slot.Claim.State = ClaimState::Idle;
        slot.Claim.ReplyPending = false;
        return 0;
    }
    // A request while an answer is on its way is answered by that one.
    if (slot.Claim.ReplyPending) return 0;
    slot.Claim.ReplyPending = true;
    slot.Claim.ReplyTimer = 0;
    slot.Claim.ReplyDelay = NextReplyDelayMs(slot.Name);
    return 0;
}

// A failed answer is not reported: the requester asks again.
int16_t AdvanceReplyTimer(int connectIndex, AddressSlot& slot) {
    if (!slot.Claim.ReplyPending) return 0;
    slot.Claim.ReplyTimer += kTickPeriodMs;
    if (slot.Claim.ReplyTimer < slot.Claim.ReplyDelay) return 0;
    slot.Claim.ReplyPending = false;
    SendCannotClaim(connectIndex, slot);
    return 0;
}

int16_t OnLost(int connectIndex, AddressSlot& slot, ClaimEvent event) {
    switch (event) {
        case ClaimEvent::AddressRequest: return AnswerWhileLost(connectIndex, slot);
        case ClaimEvent::ClaimTick: return AdvanceReplyTimer(connectIndex, slot);
        default: return 0;
    }
}

}  // namespace

int16_t RunClaimMachine(int connectIndex, AddressSlot& slot, ClaimEvent event) {
    switch (slot.Claim.State) {
        case ClaimState::Idle: return OnIdle(connectIndex, slot, event);
        case ClaimState::Claiming: return OnClaiming(connectIndex, slot, event);
        case ClaimState::HaveAddress: return OnHaveAddress(connectIndex, slot, event);
        case ClaimState::Lost: return OnLost(connectIndex, slot, event);
    }
    return 0;
}

int32_t WriteJ1939Frame(int connectIndex, PASSTHRU_MSG& msg) {
    uint32_t count = 1;
    return PassThru.PassThruWriteMsgs(static_cast<uint32_t>(ConnectData[connectIndex].ChannelID), &msg, &count, 0);
}
