// Whether a connecting client shares an existing J2534 channel of its device
// or needs a connection record of its own. Worker thread only.
#pragma once

#include <cstdint>

// The channel protocol that carries a client protocol: raw CAN always runs
// on an ISO 15765 channel (mixed format).
uint32_t ChannelProtocolOf(uint32_t clientProtocolId);

// Joins the client to a connection of another client on the device when the
// channel protocols match and the sharing checks pass, else reserves the free
// connection record with the lowest index (its channel is opened by the
// caller). Sets the client's ConnectIndex and ProtocolID. 0 or an RP1210
// error code with its text recorded.
int16_t JoinOrCreateConnection(int clientIndex, int deviceIndex, uint32_t protocolId, uint32_t baud, uint32_t flags,
                               int16_t packetizing);
// Puts back what the last JoinOrCreateConnection changed on a shared
// connection (the J1939 packetizing value), for a connect that fails after it.
void UndoConnectionJoin();
