// Received address-claim traffic: requests for Address Claimed, other nodes'
// claims of our addresses, and NAME management.
#include "driver/connections/tables.h"
#include "driver/j1939/claim_frames.h"
#include "driver/j1939/j1939.h"
#include "driver/j1939/j1939_priv.h"

namespace {

bool IsUsed(const AddressSlot& slot) { return slot.Address != kFreeAddress; }

bool IsClaimingOrHeld(const AddressSlot& slot) {
    return slot.Claim.State == ClaimState::Claiming || slot.Claim.State == ClaimState::HaveAddress;
}

// A slot answers a request when it holds the address (Address Claimed) or
// speaks for a NAME that lost its address (Cannot Claim). The request is
// consumed only when one answered, so that clients doing their own address
// management see the others.
int OnAddressClaimRequest(int connectIndex, const J1939Frame& frame) {
    int answered = 0;
    for (AddressSlot& slot : ConnectData[connectIndex].AddressSlots) {
        if (frame.Ps != J1939_GLOBAL_ADDRESS && slot.Address != frame.Ps) continue;
        RunClaimMachine(connectIndex, slot, ClaimEvent::AddressRequest);
        const ClaimState after = slot.Claim.State;
        if (after == ClaimState::HaveAddress || after == ClaimState::Lost) answered = 1;
    }
    return answered;
}

// Another node claims one of our addresses: the lower NAME keeps it, and an
// equal NAME loses (two nodes cannot share one).
int OnForeignClaim(int connectIndex, const J1939Frame& frame) {
    int matched = 0;
    for (AddressSlot& slot : ConnectData[connectIndex].AddressSlots) {
        if (!IsUsed(slot) || slot.Address != frame.Sa) continue;
        matched = 1;
        const bool won = CompareNames(slot.Name, frame.Data) < 0;
        RunClaimMachine(connectIndex, slot, won ? ClaimEvent::ContentionWon : ClaimEvent::ContentionLost);
    }
    return matched;
}

void SendNameManagementAnswer(int connectIndex, const AddressSlot& slot, const J1939Frame& frame, uint8_t mode) {
    uint8_t answer[J1939_FRAME_DATA_BYTES];
    if (!BuildNameManagementAnswer(mode, slot.Name, answer)) return;
    PASSTHRU_MSG msg{};
    BuildJ1939Frame(msg, slot.ProtocolId, slot.OwnerClient, J1939_PF_NAME_MANAGEMENT, frame.Sa, slot.Address, answer);
    WriteJ1939Frame(connectIndex, msg);  // a failed answer is not reported
}

void HandleNameManagement(int connectIndex, AddressSlot& slot, const J1939Frame& frame) {
    if (frame.Sa == J1939_NULL_ADDRESS || frame.Sa == J1939_GLOBAL_ADDRESS) return;
    const uint8_t mode = NameManagementMode(frame);
    if (mode == kNmRequestAddressClaim) {
        if (!NameMatchesQualifier(frame, slot.Name)) return;
        PASSTHRU_MSG msg{};
        BuildAddressClaimed(msg, slot.ProtocolId, slot.OwnerClient, slot.Address, slot.Name);
        WriteJ1939Frame(connectIndex, msg);
        return;
    }
    SendNameManagementAnswer(connectIndex, slot, frame, mode);
}

// Every claiming or holding slot handles a global message; a message to one
// address goes to the first such slot with that address. Consumed when a slot
// handled it.
int OnNameManagement(int connectIndex, const J1939Frame& frame) {
    int handled = 0;
    for (AddressSlot& slot : ConnectData[connectIndex].AddressSlots) {
        if (!IsUsed(slot) || !IsClaimingOrHeld(slot)) continue;
        if (frame.Ps != J1939_GLOBAL_ADDRESS && slot.Address != frame.Ps) continue;
        HandleNameManagement(connectIndex, slot, frame);
        handled = 1;
        if (frame.Ps != J1939_GLOBAL_ADDRESS) break;
    }
    return handled;
}

}  // namespace

int OnClaimFrame(int connectIndex, const PASSTHRU_MSG& msg) {
    if (connectIndex < 0 || connectIndex >= kMaxConnections) return 0;
    if (ConnectData[connectIndex].IsAppPacketizingIncomingMsgs == -1) return 0;
    J1939Frame frame;
    if (!ParseJ1939Frame(msg.Data, msg.ExtraDataIndex, frame) || frame.DataPages != 0) return 0;
    // Short frames carry stale bytes past their end: they are left alone.
    if (IsAddressClaimRequest(frame)) return OnAddressClaimRequest(connectIndex, frame);
    // Loopback copies of our own claims are never contention.
    if (IsAddressClaimFrame(frame) && (msg.RxStatus & TX_MSG_TYPE) == 0) return OnForeignClaim(connectIndex, frame);
    if (IsNameManagementFrame(frame)) return OnNameManagement(connectIndex, frame);
    return 0;
}
