// The transport state of one held J1939 address (part of AddressSlot): its
// broadcast and connection-mode transfers.
#pragma once

#include <cstdint>

// Default member values are the reset state. The transfer buffers are large,
// so a reset clears states and counters, never whole buffers
// (ResetTransportFields).
struct TransportFields {
    int32_t BamTxState = 0;
};

// Puts every transfer of a slot back to its reset state (driver/j1939).
void ResetTransportFields(TransportFields& transport);
