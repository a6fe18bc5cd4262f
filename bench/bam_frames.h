// The frames of the rows' own J1939 transfers as the simulated bus carried
// them: the sender's frames told apart from injected ones, and a BAM's
// announcement and data frames taken off the bus with their time stamps.
#pragma once

#include <cstdint>
#include <vector>

#include "quarlex_sim.h"

namespace bench {

// The address the rows' transfers are sent from.
constexpr uint8_t kOwnAddress = 0x80;

// A frame the driver sent from kOwnAddress with the given PDU format.
bool IsOwnFrame(const QSIM_FRAME& frame, uint8_t pduFormat);

// The time stamps (us) of the BAM's announcement and data frames on CAN1;
// fewer than packets + 1 (empty when it never appeared) when the transfer did
// not end within its longest pacing of 200 ms a packet.
std::vector<uint32_t> TakeBamFrames(uint32_t packets);

}  // namespace bench
