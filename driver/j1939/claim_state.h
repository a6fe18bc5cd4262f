// The address-claim state of one held J1939 address (part of AddressSlot).
#pragma once

#include <cstdint>

enum class ClaimState : int32_t { Idle = 0 };

// Default member values are the reset state of a slot.
struct ClaimFields {
    ClaimState State = ClaimState::Idle;
    int32_t ClaimTimer = 0;  // ms, advanced by the tick in steps of the tick period
};
