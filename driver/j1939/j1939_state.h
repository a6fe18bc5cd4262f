// A client's J1939 fields (part of ClientRecord).
#pragma once

#include <cstdint>

#include "driver/j1939/address_slot.h"

// Default member values are the values at connect.
struct J1939ClientState {
    uint8_t ProtectedAddress = kFreeAddress;  // address last protected; kFreeAddress none
    int32_t AddressRequested = 0;             // an address was protected since connect
    int32_t BamTxPending = 0;                 // a broadcast transfer of this client runs
    int32_t CmTxPending = 0;                  // a connection-mode transfer of this client runs
    int32_t PostAfterClaim = 0;               // claim results go to the client window
    int32_t TransportSendFailed = 0;          // the last blocking transport send ended without success
};
