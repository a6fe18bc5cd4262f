// A client's command-owned J2534 resources (part of ClientRecord): its ISO
// 15765 flow-control filters and its periodic broadcast list.
#pragma once

#include <array>
#include <cstdint>

#include "driver/connections/limits.h"

// A broadcast request as the application gives it: interval (16-bit, ms),
// message length (16-bit), then the message; the longest message fits.
constexpr int kBroadcastRequestSize = 20;

struct BroadcastEntry {
    int32_t InUse = 0;
    int32_t MsgID = -1;                           // J2534 periodic message id on the client's channel; -1 = none
    uint8_t Request[kBroadcastRequestSize] = {};  // copy of the add request
};

// A list of flow-control filters with no filter in it (-1 = none).
constexpr std::array<int32_t, kMaxFlowFilters> NoFlowFilters() {
    std::array<int32_t, kMaxFlowFilters> ids{};
    for (int32_t& id : ids) id = -1;
    return ids;
}

// Default member values are the values at connect.
struct CommandClientState {
    // The entries of the channel's flow-control filter list that the client
    // holds (driver/passthru/channel_filters.h); -1 = none.
    std::array<int32_t, kMaxFlowFilters> FlowFilterIDs = NoFlowFilters();
    BroadcastEntry BroadcastList[kMaxBroadcasts] = {};
};
