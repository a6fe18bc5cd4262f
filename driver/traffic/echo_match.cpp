// The echo byte of a received message and the match of a client's own
// loopback against its last transmission, which completes a blocking send.
#include <algorithm>
#include <cstring>

#include "driver/traffic/traffic_priv.h"

namespace {

// A last transmission of 20 bytes or more went out by the J1939 transport.
constexpr int32_t kJ1939SingleFrameEchoBelow = 20;

bool CompletionHolds(const RxTraits& rx, int32_t expected, int len) {
    switch (rx.Completion) {
        case RxEchoCompletion::LengthEqual: return expected == len;
        case RxEchoCompletion::SingleFrame: return expected < kJ1939SingleFrameEchoBelow;
        case RxEchoCompletion::Always: return true;
        case RxEchoCompletion::Never: return false;
    }
    return false;
}

// The compared bytes, bounded by the message and by LastTxMessage.
bool BytesMatch(const RxTraits& rx, const TrafficClientState& traffic, const uint8_t* m, int len) {
    int count = len - rx.EchoMessageFrom;
    if (count < 0) return false;
    if (count > kLastTxMessageSize - rx.EchoLastTxFrom) return false;
    return std::memcmp(m + rx.EchoMessageFrom, traffic.LastTxMessage + rx.EchoLastTxFrom, static_cast<size_t>(count)) ==
           0;
}

}  // namespace

bool IsOwnLoopback(int clientIndex, const PASSTHRU_MSG& msg) {
    uint32_t sender = (msg.TxFlags & TX_CLIENT_INDEX_MASK) >> TX_CLIENT_INDEX_SHIFT;
    return (msg.RxStatus & TX_MSG_TYPE) != 0 && sender == static_cast<uint32_t>(clientIndex);
}

uint8_t EchoByteOf(int clientIndex, const PASSTHRU_MSG& msg) {
    switch (RxTraitsOf(ClientData[clientIndex].ProtocolKind).Echo) {
        case RxEchoRule::Own: return IsOwnLoopback(clientIndex, msg) ? 1 : 0;
        case RxEchoRule::AnyLoopback: return (msg.RxStatus & TX_MSG_TYPE) ? 1 : 0;
        case RxEchoRule::OwnNotTxIndication:
            return IsOwnLoopback(clientIndex, msg) && (msg.RxStatus & TX_INDICATION) == 0 ? 1 : 0;
        case RxEchoRule::Never: return 0;
    }
    return 0;
}

void MatchOwnEcho(int clientIndex, const PASSTHRU_MSG& msg, uint8_t echo, const uint8_t* m, int len) {
    TrafficClientState& traffic = ClientData[clientIndex].Traffic;
    if (echo != 1 || traffic.TxDone != 0 || !IsOwnLoopback(clientIndex, msg)) return;
    const RxTraits& rx = RxTraitsOf(ClientData[clientIndex].ProtocolKind);
    if (CompletionHolds(rx, traffic.ExpectedEchoLength, len) && BytesMatch(rx, traffic, m, len)) traffic.TxDone = 1;
}

// The message is built in the free slot at the write index, which is not
// published: only the echo match looks at it.
void MatchEchoWithoutDelivery(int clientIndex, const PASSTHRU_MSG& msg) {
    if (ClientData[clientIndex].Traffic.TxDone != 0 || !IsOwnLoopback(clientIndex, msg)) return;
    RxSlotView slot = SlotAtWriteIndex(clientIndex);
    if (slot.Message == nullptr) return;
    int len = BuildRxMessage(clientIndex, msg, slot.Message, slot.Room);
    if (len == 0) return;
    MatchOwnEcho(clientIndex, msg, EchoByteOf(clientIndex, msg), slot.Message, len);
}
