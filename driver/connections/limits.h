// Capacities of the driver's fixed tables.
#pragma once

constexpr int kMaxClients = 16;
constexpr int kMaxConnections = 8;
constexpr int kMaxDevices = 9;
constexpr int kAddressSlotsPerConnection = 16;
constexpr int kMaxRxFilters = 64;
constexpr int kMaxFlowFilters = 64;
constexpr int kMaxBroadcasts = 16;

// RP1210 client ids are ClientIndex + 10.
constexpr int kFirstClientId = 10;
constexpr int kLastClientId = kFirstClientId + kMaxClients - 1;
