// J1939 address claim: clients protect and release source addresses in the
// address slots of their connection; the tick advances each slot's claim.
#include <cstring>

#include "driver/connections/tables.h"
#include "driver/diag/errors.h"
#include "driver/j1939/claim_frames.h"
#include "driver/j1939/j1939.h"
#include "driver/j1939/j1939_priv.h"
#include "driver/passthru/passthru_errors.h"

namespace {

bool IsJ1939Client(int clientIndex) {
    if (clientIndex < 0 || clientIndex >= kMaxClients) return false;
    const ClientRecord& client = ClientData[clientIndex];
    return client.DeviceIndex != -1 && IsJ1939Kind(client.ProtocolKind) && client.ConnectIndex >= 0 &&
           client.ConnectIndex < kMaxConnections;
}

bool IsUsed(const AddressSlot& slot) { return slot.Address != kFreeAddress; }

bool IsClaimingOrHeld(const AddressSlot& slot) {
    return slot.Claim.State == ClaimState::Claiming || slot.Claim.State == ClaimState::HaveAddress;
}

AddressSlot* FindUsedSlot(int connectIndex, uint8_t address) {
    for (AddressSlot& slot : ConnectData[connectIndex].AddressSlots) {
        if (IsUsed(slot) && slot.Address == address) return &slot;
    }
    return nullptr;
}

AddressSlot* FindFreeSlot(int connectIndex) {
    for (AddressSlot& slot : ConnectData[connectIndex].AddressSlots) {
        if (!IsUsed(slot)) return &slot;
    }
    return nullptr;
}

// Records the member's NAME; a NAME lower than the one announced takes the
// slot over. True when the slot's NAME changed.
bool TakeMemberName(AddressSlot& slot, int clientIndex, const uint8_t name[kNameSize]) {
    std::memcpy(slot.Claim.MemberNames[clientIndex], name, kNameSize);
    if (CompareNames(name, slot.Name) >= 0) return false;
    std::memcpy(slot.Name, name, kNameSize);
    slot.OwnerClient = clientIndex;
    return true;
}

void AnnounceNewName(int connectIndex, AddressSlot& slot) {
    if (!IsClaimingOrHeld(slot)) return;
    PASSTHRU_MSG msg{};
    BuildAddressClaimed(msg, slot.ProtocolId, slot.OwnerClient, slot.Address, slot.Name);
    WriteJ1939Frame(connectIndex, msg);  // a re-announcement: its result changes nothing
}

void OpenSlot(AddressSlot& slot, int clientIndex, uint8_t address, const uint8_t name[kNameSize]) {
    ResetAddressSlot(slot);
    slot.ProtocolId = ClientData[clientIndex].ProtocolID;
    slot.OwnerClient = clientIndex;
    slot.Members[clientIndex] = true;
    std::memcpy(slot.Claim.MemberNames[clientIndex], name, kNameSize);
    slot.Address = address;
    std::memcpy(slot.Name, name, kNameSize);
}

// The remaining member with the lowest NAME (the lower ClientIndex on equal
// NAMEs), -1 when none remains.
int ChooseSuccessor(const AddressSlot& slot) {
    int best = -1;
    for (int j = 0; j < kMaxClients; ++j) {
        if (!slot.Members[j]) continue;
        if (best < 0 || CompareNames(slot.Claim.MemberNames[j], slot.Claim.MemberNames[best]) < 0) best = j;
    }
    return best;
}

void HandOverSlot(int connectIndex, AddressSlot& slot, int successor) {
    if (successor == slot.OwnerClient) return;
    std::memcpy(slot.Name, slot.Claim.MemberNames[successor], kNameSize);
    slot.OwnerClient = successor;
    AnnounceNewName(connectIndex, slot);
}

// One member leaves a slot: 0, or the claim machine's result when it was the
// last member.
int16_t LeaveSlot(int connectIndex, AddressSlot& slot, int clientIndex) {
    slot.Members[clientIndex] = false;
    const int successor = ChooseSuccessor(slot);
    if (successor < 0) return RunClaimMachine(connectIndex, slot, ClaimEvent::ReleaseEvent);
    HandOverSlot(connectIndex, slot, successor);
    StopClientTransfers(connectIndex, slot, clientIndex);
    return 0;
}

// A client that gives up all its addresses no longer speaks through the
// slots in which it lost one.
void ForgetLostNames(int connectIndex, int clientIndex) {
    for (AddressSlot& slot : ConnectData[connectIndex].AddressSlots) {
        if (slot.Claim.State != ClaimState::Lost) continue;
        slot.Claim.LostMembers = static_cast<uint16_t>(slot.Claim.LostMembers & ~(1u << clientIndex));
        if (slot.Claim.LostMembers != 0) continue;
        slot.Claim.State = ClaimState::Idle;
        slot.Claim.ReplyPending = false;
    }
}

}  // namespace

int16_t ProtectAddress(int clientIndex, uint8_t address, const uint8_t name[8]) {
    if (!IsJ1939Client(clientIndex)) return ERR_INVALID_CLIENT_ID;
    const int c = ClientData[clientIndex].ConnectIndex;
    if (AddressSlot* slot = FindUsedSlot(c, address)) {
        slot->Members[clientIndex] = true;
        if (TakeMemberName(*slot, clientIndex, name)) AnnounceNewName(c, *slot);
        return 0;
    }
    AddressSlot* slot = FindFreeSlot(c);
    if (slot == nullptr) return RETURN_ERROR(ERR_ADDRESS_CLAIM_FAILED, "Exceeded max num claimed addresses");
    OpenSlot(*slot, clientIndex, address, name);
    const int16_t result = RunClaimMachine(c, *slot, ClaimEvent::ClaimRequest);
    if (result != 0) {
        slot->Address = kFreeAddress;
        slot->Members[clientIndex] = false;
        // The library refused the Address Claimed frame: the command's code
        // comes with the library's reason.
        return RETURN_ERROR(result, "Sending Address Claim failed: %s", ReadPassThruLastError());
    }
    return result;
}

bool RefreshMemberName(int clientIndex, uint8_t address, const uint8_t name[8]) {
    if (!IsJ1939Client(clientIndex)) return false;
    const int c = ClientData[clientIndex].ConnectIndex;
    AddressSlot* slot = FindUsedSlot(c, address);
    if (slot == nullptr || !slot->Members[clientIndex] || !IsClaimingOrHeld(*slot)) return false;
    if (TakeMemberName(*slot, clientIndex, name)) AnnounceNewName(c, *slot);
    return true;
}

int16_t ReleaseAddress(int clientIndex, uint8_t which) {
    if (!IsJ1939Client(clientIndex)) return ERR_INVALID_CLIENT_ID;
    const int c = ClientData[clientIndex].ConnectIndex;
    for (AddressSlot& slot : ConnectData[c].AddressSlots) {
        if (!IsUsed(slot) || !slot.Members[clientIndex]) continue;
        if (which != kFreeAddress && slot.Address != which) continue;
        const int16_t result = LeaveSlot(c, slot, clientIndex);
        if (which != kFreeAddress) return result;
    }
    if (which != kFreeAddress) return RETURN_ERROR(ERR_ADDRESS_RELEASE_FAILED, "Could not find claimed Address");
    ForgetLostNames(c, clientIndex);
    return 0;
}

bool HoldsAddress(int clientIndex, uint8_t address) {
    if (!IsJ1939Client(clientIndex)) return false;
    const AddressSlot* slot = FindUsedSlot(ClientData[clientIndex].ConnectIndex, address);
    return slot != nullptr && slot->Members[clientIndex];
}

void TickAddressClaim(int connectIndex, AddressSlot& slot) {
    if (connectIndex < 0 || connectIndex >= kMaxConnections) return;
    if (!IsUsed(slot) && !ClaimAnswerPending(slot)) return;
    RunClaimMachine(connectIndex, slot, ClaimEvent::ClaimTick);
}
