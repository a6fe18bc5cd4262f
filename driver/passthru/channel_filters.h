// The two J2534 filter set-ups that the commands request on a client's
// channel. Worker thread only (the filter messages are shared scratch).
#pragma once

#include <cstdint>

// Size of an RP1210 ISO 15765 flow-control filter record as read here:
// addressing type, incoming id (4 bytes) and extension byte, outgoing id
// (4 bytes) and extension byte, block size, STmin.
constexpr int kFlowControlRecordSize = 13;

// Starts the connection's pass-all filter unless it has one.
void SetPassAllFilter(int clientIndex);
// Starts an ISO 15765 flow-control filter from the first 13 bytes of record
// and sets its block size and STmin. The J2534 status of the filter start goes
// to *status. Returns the FilterID, or -1.
int32_t SetFlowControlFilter(int clientIndex, const uint8_t* record, int32_t* status);
