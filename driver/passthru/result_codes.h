// The RP1210 result codes that the adapter layer and the connection code
// return. (The public header's names collide with J2534 names of the same
// spelling, so code that speaks J2534 uses these.)
#pragma once

#include <cstdint>

namespace rp1210 {

constexpr int16_t kClientAlreadyConnected = 130;
constexpr int16_t kClientAreaFull = 131;
constexpr int16_t kNotEnoughMemory = 133;
constexpr int16_t kInvalidDevice = 134;
constexpr int16_t kInvalidProtocol = 136;
constexpr int16_t kRxQueueFull = 139;
constexpr int16_t kHardwareNotResponding = 142;
constexpr int16_t kConnectNotAllowed = 149;
constexpr int16_t kCanBaudNonstandard = 454;
constexpr int16_t kMultipleConnectionsNotAllowed = 455;
constexpr int16_t kJ1708BaudNonstandard = 456;
constexpr int16_t kJ1939BaudNonstandard = 457;

}  // namespace rp1210
