// One J1939 source address held on a connection for its member clients, with
// its claim and transport state.
#pragma once

#include <cstdint>

#include "driver/connections/limits.h"
#include "driver/j1939/claim_state.h"
#include "driver/j1939/transport_state.h"

constexpr uint8_t kFreeAddress = 0xFF;  // a slot holds no address
// J1939 addresses of special meaning.
constexpr uint8_t kGlobalAddress = 0xFF;  // every node
constexpr uint8_t kNullAddress = 0xFE;    // no address: the source of Cannot Claim

struct AddressSlot {
    uint32_t ProtocolId = 0;
    int32_t OwnerClient = -1;
    bool Members[kMaxClients] = {};
    uint8_t Address = kFreeAddress;  // kFreeAddress: slot free
    uint8_t Name[8] = {};
    ClaimFields Claim;
    TransportFields Transport;
};

// Resets a slot to free (start-up, channel close).
void ResetAddressSlot(AddressSlot& slot);
