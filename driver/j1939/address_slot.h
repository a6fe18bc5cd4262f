// One J1939 source address held on a connection for its member clients, with
// its claim and transport state.
#pragma once

#include <cstdint>

#include "driver/connections/limits.h"
#include "driver/j1939/claim_state.h"
#include "driver/j1939/transport_state.h"
#include "quarlex_j1939.h"

// A slot holds no address. The global address, never a node's own, marks
// it; the addresses of special meaning are those of quarlex_j1939.h.
constexpr uint8_t kFreeAddress = J1939_GLOBAL_ADDRESS;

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
