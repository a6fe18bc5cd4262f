// The address-claim state of one held J1939 address (part of AddressSlot).
#pragma once

#include <cstdint>

#include "driver/connections/limits.h"

// A J1939 NAME: 8 bytes in the order of the Address Claimed data field; byte 0
// is the least significant byte of the 64-bit NAME.
constexpr int kNameSize = 8;

enum class ClaimState : int32_t {
    Idle = 0,         // no claim runs (new slot, or the claim was given up)
    Claiming = 1,     // Address Claimed sent, waiting out the contention time
    HaveAddress = 2,  // the address is ours
    Lost = 3,         // lost to a lower NAME after it was ours; the slot is free
};

// What drives the claim state machine.
enum class ClaimEvent : int32_t {
    ClaimRequest = 0,    // a client protects a new address
    AddressRequest = 1,  // a request for Address Claimed reached the slot
    ContentionWon = 2,   // another node claimed our address with a higher NAME
    ContentionLost = 3,  // another node claimed our address with a lower or equal NAME
    ClaimTick = 4,       // one tick of the claim timer
    ReleaseEvent = 5,    // the last member gave the address up
};

// Default member values are the reset state of a slot.
struct ClaimFields {
    ClaimState State = ClaimState::Idle;
    int32_t ClaimTimer = 0;  // ms, advanced by the tick in steps of the tick period
    // The NAME each member client gave, by ClientIndex (valid while a member).
    uint8_t MemberNames[kMaxClients][kNameSize] = {};
    // Lost slots: bit per ClientIndex of the clients that were members when
    // the address went. The slot speaks for its NAME (Cannot Claim) only while
    // one of them remains.
    uint16_t LostMembers = 0;
    // Lost slots: a Cannot Claim answering a request is on its way. It goes
    // at the tick that brings ReplyTimer (ms since the request, advanced by
    // the tick in steps of the tick period) to ReplyDelay (ms).
    bool ReplyPending = false;
    int32_t ReplyTimer = 0;
    int32_t ReplyDelay = 0;
};
