// A client's message-traffic fields (part of ClientRecord): its echo record
// and its receive filters.
#pragma once

#include <cstdint>

#include "driver/connections/limits.h"

constexpr int kLastTxMessageSize = 4136;
constexpr int kRxFilterRecordSize = 12;

// One RP1210 receive filter: the in-use flag, then one filter record of the
// client's protocol from its first byte.
struct RxFilterEntry {
    int16_t InUse = 0;
    uint8_t Record[kRxFilterRecordSize] = {};
};

// A J1939 frame the client sent itself of a kind that the J1939 services may
// take (requests, NAME management, transport frames), kept until its
// loopback comes back: that loopback is the client's echo, whatever the
// services do with the frame. The services' own frames carry the same
// sender tag, so the bytes tell the two apart.
constexpr int kOwnFrameRecords = 8;
constexpr int kOwnFrameBytes = 12;  // the identifier and 8 data bytes
struct OwnFrameRecord {
    uint8_t Length = 0;  // 0: free
    uint8_t Bytes[kOwnFrameBytes] = {};
};

// Default member values are the values at connect (LastRxTick is set to the
// tick count by the connect itself).
struct TrafficClientState {
    int16_t RxTrafficSeen = 0;
    uint32_t LastRxTick = 0;
    int16_t TxMessageNumber = 1;  // next transmit notification number, 1..127
    int16_t TxDone = 1;           // the last blocking transmission has finished
    int32_t ExpectedEchoLength = 0;
    uint8_t LastTxMessage[kLastTxMessageSize] = {};
    int16_t RPCurrentFilterState = 0;  // 0 discard all, 1 pass all, 2 filter with the list
    int16_t FilterType = 0;            // 0 inclusive, 1 exclusive
    RxFilterEntry Filters[kMaxRxFilters] = {};
    OwnFrameRecord OwnFrames[kOwnFrameRecords] = {};
    uint8_t NextOwnFrame = 0;  // the record the next frame takes, the oldest when all are used
};
