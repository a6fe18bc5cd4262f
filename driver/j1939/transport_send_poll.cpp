// The send poll of a blocking J1939 transport send.
#include "driver/j1939/j1939_priv.h"

namespace {

constexpr int kTxHow = 3;
constexpr int kTxSource = 4;
constexpr uint8_t kHowBroadcast = 0x80;
constexpr uint8_t kBamMarker = 0x87;  // set in LastTxMessage by a broadcast set-up
// ExpectedEchoLength of a single-frame message is at most 19 (8 data bytes).
constexpr int32_t kLongestSingleFrameEcho = 19;

int16_t Outcome(int clientIndex, bool pending) {
    if (pending) return ERR_MESSAGE_NOT_SENT;
    if (ClientData[clientIndex].J1939.TransportSendFailed == 0) return 0;
    uint8_t source = ClientData[clientIndex].Traffic.LastTxMessage[kTxSource];
    return MemberSlot(clientIndex, source) != nullptr ? ERR_MESSAGE_NOT_SENT : ERR_ADDRESS_LOST;
}

}  // namespace

int16_t PollTransportSend(int clientIndex) {
    if (clientIndex < 0 || clientIndex >= kMaxClients) return ERR_INVALID_CLIENT_ID;
    const ClientRecord& client = ClientData[clientIndex];
    const uint8_t* last = client.Traffic.LastTxMessage;
    bool longMessage = client.Traffic.ExpectedEchoLength > kLongestSingleFrameEcho;
    if (last[kTxHow] == kBamMarker && longMessage) return Outcome(clientIndex, client.J1939.BamTxPending != 0);
    if ((last[kTxHow] & kHowBroadcast) != 0 || !longMessage) return 0;
    return Outcome(clientIndex, client.J1939.CmTxPending != 0);
}

bool TransportSendPending(int clientIndex) {
    if (clientIndex < 0 || clientIndex >= kMaxClients) return false;
    const J1939ClientState& j1939 = ClientData[clientIndex].J1939;
    return j1939.BamTxPending != 0 || j1939.CmTxPending != 0;
}
